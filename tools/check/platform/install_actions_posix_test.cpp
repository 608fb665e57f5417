// --install and --uninstall from the Linux build, for real on the disk: a game's folder, a
// release folder and a Wine prefix with a user.reg of Wine's form, each made by the test in a
// temporary folder. The uninstall gives back the folder and user.reg byte for byte; names in
// another case are found as Wine finds them; a case clash and a prefix without user.reg are
// refused with nothing changed; a second install repairs the first; an uninstall without the
// record takes out what is certainly AnyAspect's through the store of shared overrides; an
// install ended at each of its writes is undone each time.
// Its own main: run with --install-child it is the install that a test ends at a write.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/synthetic_dll.h"
#include "tools/check/model/install_manifest.h"
#include "tools/check/model/install_plan.h"
#include "tools/check/model/install_record.h"
#include "tools/check/model/override_store.h"
#include "tools/check/model/wine_registry_file.h"
#include "tools/check/platform/install_actions.h"
#include "tools/check/platform/write_points.h"

namespace aa::check {
namespace {

namespace fs = std::filesystem;

// Set by main before the tests run, from /proc/self/exe. InstallEndedAt hands it to execl, so it
// has to name this same binary, whose main understands --install-child.
std::string g_self;  // this test's executable, for the child installs

// A synthetic DLL in which the name is the one thing that varies, so the release's dinput8.dll,
// its loaders/d3d9.dll and the upper-case copy of the clash case come from one recipe and differ
// in nothing else.
std::string OwnLoader(const std::string& name)
{
    return test::BuildDllFile({name, "AnyAspect", "AnyAspect plug-in loader", name, ""});
}
// Serves both as the release's plug-in and as the AnyAspect.ASI that one game folder already
// holds. The two are then equal byte for byte, and the record of that case must have no entry for
// the plug-in.
const std::string kPlugin = test::BuildDllFile(
    {"", "AnyAspect", "AnyAspect: any resolution and aspect ratio, Hor+ field of view",
     "anyaspect.asi", ""});
// Stands for a DLL that is not AnyAspect's. The tests put it where the loader must go, so it has
// to be renamed and later come back with these same bytes, and also under a non-ASCII .asi name
// that must come through untouched.
const std::string kOtherMod =
    test::BuildDllFile({"dinput8.dll", "Other Mod", "Another mod's input hook", "dinput8.dll", ""});
// The CR LF line ends matter: the repair test expects this exact text to remain after an uninstall
// without a record, so line ends changed on the way show as another hash.
constexpr char kSettings[] = "[AnyAspect]\r\nAspect=auto\r\n";

// A user.reg as a Wine 8 prefix holds it after the game's first start (shortened).
constexpr char kUserReg[] =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Control Panel\\\\Desktop] 1798966557\n"
    "#time=1dd9b603faf6954\n"
    "\"CaretWidth\"=dword:00000001\n"
    "\"IconFont\"=hex:f5,ff,ff,ff,00,00,00,00,\\\n"
    "  00,00,22,4d,00\n"
    "\n"
    "[Software\\\\Wine\\\\AppDefaults\\\\other.exe\\\\DllOverrides] 1798966600\n"
    "#time=1dd9b6040000000\n"
    "\"winmm\"=\"native,builtin\"\n"
    "\n"
    "[Software\\\\Wine\\\\DllOverrides] 1798966553\n"
    "#time=1dd9b603d1a5a14\n"
    "\"*d3d9\"=\"native\"\n";

// Turns each LF into CR LF. The input must hold no CR yet, since an existing CR LF would become CR
// CR LF; kUserReg meets that.
std::string CrLf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return out;
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    // Parents are made first, so a test can name a nested file such as scripts/anyaspect.asi
    // without making its folder.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadAll(const fs::path& path)
{
    // Binary mode and stream-buffer iterators keep NULs, CRs and spaces as they are. A file that
    // cannot be opened reads as empty, so a missing user.reg shows as a failed comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry below `root` (folders with a trailing '/') with the bytes of each file.
std::map<std::string, std::string> Tree(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    // The iterator does not follow directory symlinks by default. The prefix holds z: pointing to
    // /, so following links would walk the whole disk when a test takes the tree of the Place's
    // root.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        // The trailing slash keeps a folder apart from a file of the same name and makes empty
        // folders show, so a scripts folder left behind by an uninstall counts as a difference.
        tree[relative + (entry.is_directory() ? "/" : "")] =
            entry.is_directory() ? "" : ReadAll(entry.path());
    }
    return tree;
}

std::string TreeText(const std::map<std::string, std::string>& tree)
{
    // Size and hash stand in for the bytes, so that a failed comparison prints a readable list
    // instead of binary DLLs. The map is sorted by path, so equal trees give equal text.
    std::string text;
    for (const auto& [path, bytes] : tree) {
        text += "  " + path +
                (path.ends_with("/") ? ""
                                     : " (" + std::to_string(bytes.size()) + " bytes, " +
                                           ContentHash(bytes) + ")") +
                "\n";
    }
    return text;
}

// A game's folder, a release and a Wine prefix in a temporary folder of their own.
class Place {
public:
    // Lays out a release with dinput8.dll at its root and d3d9.dll under loaders, the plug-in with
    // its settings, and a prefix whose user.reg is the given text. The game's folder is not made
    // here: MakeGame adds it for each case.
    explicit Place(const std::string& userReg = kUserReg)
    {
        // mkdtemp writes the chosen letters over the six X in place, so this has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/aa-install-posix-XXXXXX";
        root_ = mkdtemp(pattern);
        WriteFile(Release() / "dinput8.dll", OwnLoader("dinput8.dll"));
        WriteFile(Release() / "loaders" / "d3d9.dll", OwnLoader("d3d9.dll"));
        WriteFile(Release() / "scripts" / "anyaspect.asi", kPlugin);
        WriteFile(Release() / "scripts" / "anyaspect.ini", kSettings);
        WriteFile(Prefix() / "user.reg", userReg);
        fs::create_directories(Prefix() / "dosdevices");
        fs::create_directories(Prefix() / "drive_c");
        fs::create_directory_symlink("../drive_c", Prefix() / "dosdevices" / "c:");
        fs::create_directory_symlink("/", Prefix() / "dosdevices" / "z:");
    }
    ~Place()
    {
        // The error_code overload reports a file-system error instead of throwing it out of the
        // destructor. remove_all deletes symlinks themselves and does not go through them, so z:
        // is removed while / stays untouched.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A copy would share root_, and the first of the two to be destroyed would delete the folder
    // under the other.
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    fs::path Root() const { return root_; }
    fs::path Release() const { return root_ / "release"; }
    fs::path Prefix() const { return root_ / "pfx"; }
    fs::path UserReg() const { return Prefix() / "user.reg"; }

    // Sets wine and release explicitly, so that the result does not depend on the machine: no Wine
    // setting of this process is asked for, and no release is looked for beside the test binary.
    InstallContext Context(const std::vector<std::string>& withoutOverride = {},
                           bool ownPrefix = false) const
    {
        InstallContext context;
        WineSetting wine;
        wine.underWine = true;
        wine.proton = true;
        wine.prefix = Prefix().string();
        // The same name as the file MakeGame writes and the one in the expected keys; the three
        // have to agree.
        wine.exeName = "game.exe";
        context.wine = wine;
        context.prefix = Prefix();
        context.ownPrefix = ownPrefix;
        context.loadedWithoutOverride = withoutOverride;
        context.release = Release();
        return context;
    }

private:
    fs::path root_;
};

// The multi-string value's strings.
std::vector<std::string> MultiStrings(const RegistryData& data)
{
    std::vector<std::string> strings;
    std::string one;
    // Reads UTF-16LE two bytes at a time and keeps the low byte, which is right for ASCII paths
    // alone. Example: 5a 00 3a 00 00 00 00 00 gives "Z:" at the first NUL, and the second NUL,
    // which ends the list, adds nothing.
    for (size_t i = 0; i + 1 < data.bytes.size(); i += 2) {
        const char c = static_cast<char>(data.bytes[i]);
        if (c == 0) {
            if (!one.empty()) {
                strings.push_back(one);
            }
            one.clear();
        } else {
            one += c;
        }
    }
    return strings;
}

// One install and uninstall round: what lies in the folder first, what the install is told, and
// what must be seen afterwards. The cases are filled by position, so a field inserted in the
// middle shifts the existing lists.
struct GameCase {
    const char* name;
    std::map<std::string, std::string> files;  // relative to the game's folder ('/'); "" = folder
    std::vector<std::string> imports;
    std::vector<std::string> withoutOverride;
    bool ownPrefix = false;
    bool inDriveC = false;            // the game's folder under the prefix's drive_c
    // Without ".dll", as the registry values are named; the test reads both the override and the
    // store under it.
    const char* loader;               // the loader name chosen
    std::vector<std::string> after;   // paths present after the install
    std::vector<std::string> record;  // the record's lines after its header, each entry's kind
                                      // and path (hashes and previous values aside)
    std::vector<std::string> inText;  // parts of the install's text
    std::vector<std::string> notInText;
    // Last and with a default, so a case gives it just when it needs its own. The same text is
    // what user.reg must equal after the uninstall.
    std::string userReg = kUserReg;  // the prefix's user.reg before the install
};

// The two places cover both ways Wine can name the folder: under drive_c it is C:\Games\My Game,
// otherwise a Z: path from the root of the disk.
fs::path GameFolder(const Place& place, bool inDriveC)
{
    return inDriveC ? place.Prefix() / "drive_c" / "Games" / "My Game" : place.Root() / "Game";
}

void MakeGame(const Place& place, const GameCase& c)
{
    const fs::path folder = GameFolder(place, c.inDriveC);
    // Two bytes are enough, since the imports are handed to InstallRelease as a list.
    WriteFile(folder / "game.exe", "MZ");
    for (const auto& [path, bytes] : c.files) {
        // A key with a trailing slash makes a folder with nothing in it, which WriteFile alone
        // could not express.
        if (path.ends_with("/")) {
            fs::create_directories(folder / path);
        } else {
            WriteFile(folder / path, bytes);
        }
    }
}

std::string HexOf(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : bytes) {
        // High half first: 0x62 gives 6 and then 2, so the UTF-16LE letter b (62 00) reads 6200,
        // as at the start of the expected "builtin" value.
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// An entry's kind, path, target and previous value (type and bytes in hex), hashes aside.
std::string EntryText(const ManifestEntry& e)
{
    // Puts an entry in a form the expected lists can hold as plain text. With the hashes left out,
    // a change to the synthetic DLLs does not change those lists.
    switch (e.kind) {
        case ManifestKind::Folder:
            return "folder " + e.path;
        case ManifestKind::Created:
            return "created " + e.path;
        case ManifestKind::Renamed:
            return "renamed " + e.path + " -> " + e.target;
        case ManifestKind::Key:
            return "key " + e.path;
        case ManifestKind::Value:
            // A missing previous value reads "absent", which is not the same as an empty one: a
            // REG_SZ value of no bytes would read "1:".
            return "value " + e.path + " " + e.target + " " +
                   (e.previous ? std::to_string(e.previous->type) + ":" + HexOf(e.previous->bytes)
                               : "absent");
    }
    return "";
}

const std::vector<std::string> kOverrideLines = {
    "key Software\\Wine\\AppDefaults\\game.exe",
    "key Software\\Wine\\AppDefaults\\game.exe\\DllOverrides",
    "key Software\\AnyAspect",
    "key Software\\AnyAspect\\Overrides",
    "key Software\\AnyAspect\\Overrides\\game.exe",
};

// Gives the order the record must have: files, then keys, then the store's two values, then the
// override itself. Undoing starts from the end, so the override is dealt with first and the files
// last.
std::vector<std::string> WithOverride(std::vector<std::string> files, const std::string& loader)
{
    for (const std::string& line : kOverrideLines) {
        files.push_back(line);
    }
    files.push_back("value Software\\AnyAspect\\Overrides\\game.exe " + loader + ".before absent");
    files.push_back("value Software\\AnyAspect\\Overrides\\game.exe " + loader + " absent");
    files.push_back("value Software\\Wine\\AppDefaults\\game.exe\\DllOverrides " + loader +
                    " absent");
    return files;
}

// Each case runs the whole round in a fresh Place: install, then checks of the folder, the text,
// the record and user.reg, then the uninstall, after which folder and user.reg must equal what was
// there before.
TEST(InstallPosix, InstallThenUninstallGivesEverythingBack)
{
    const GameCase cases[] = {
        {"a bare folder",
         {},
         {"dinput8.dll", "kernel32.dll"},
         {},
         false,
         false,
         "dinput8",
         {"dinput8.dll", "scripts/anyaspect.asi", "scripts/anyaspect.ini",
          "anyaspect-install-game.exe.txt"},
         WithOverride({"folder scripts", "created scripts\\anyaspect.asi",
                       "created scripts\\anyaspect.ini", "created dinput8.dll"},
                      "dinput8"),
         {"The override was written to ", "/pfx/user.reg", "set its launch options",
          "./anyaspect-check --uninstall \""},
         {"DXVK"}},
        {"another mod's DINPUT8.DLL in upper case, and Scripts/ in another case",
         {{"DINPUT8.DLL", kOtherMod},
          {"Scripts/", ""},
          {"Scripts/Readme.txt", "hello"},
          {"Scripts/Mod \xE2\x80\x93 \xC3\x9C"
           "n\xC3\xAF"
           "c\xC3\xB8"
           "d\xC3\xA9.asi",
           kOtherMod}},
         {"DINPUT8.dll"},
         {},
         false,
         false,
         "dinput8",
         {"dinput8.next.dll", "dinput8.dll", "Scripts/anyaspect.asi", "Scripts/anyaspect.ini"},
         WithOverride({"created scripts\\anyaspect.asi", "created scripts\\anyaspect.ini",
                       "renamed DINPUT8.DLL -> dinput8.next.dll", "created dinput8.dll"},
                      "dinput8"),
         {"now dinput8.next.dll"},
         {}},
        {"the plug-in's files already there in another case",
         {{"scripts/AnyAspect.ASI", kPlugin}, {"scripts/ANYASPECT.INI", "[AnyAspect]\r\nmine\r\n"}},
         {"dinput8.dll"},
         {},
         false,
         false,
         "dinput8",
         {"dinput8.dll", "scripts/AnyAspect.ASI", "scripts/ANYASPECT.INI"},
         WithOverride({"created dinput8.dll"}, "dinput8"),
         {"kept"},
         {}},
        {"Proton with DXVK: d3d9 first, in the game's own prefix, under drive_c",
         {},
         {"dinput8.dll", "d3d9.dll"},
         {"d3d9"},
         true,
         true,
         "d3d9",
         {"d3d9.dll", "scripts/anyaspect.asi"},
         WithOverride({"folder scripts", "created scripts\\anyaspect.asi",
                       "created scripts\\anyaspect.ini", "created d3d9.dll"},
                      "d3d9"),
         {"While DXVK is on, Wine loads d3d9.dll"},
         {"set its launch options"}},
        {"an override of the player's own for this game, in a user.reg with CR LF",
         {},
         {"dinput8.dll"},
         {},
         false,
         false,
         "dinput8",
         {"dinput8.dll"},
         {"folder scripts", "created scripts\\anyaspect.asi", "created scripts\\anyaspect.ini",
          "created dinput8.dll", "key Software\\AnyAspect", "key Software\\AnyAspect\\Overrides",
          "key Software\\AnyAspect\\Overrides\\game.exe",
          "value Software\\AnyAspect\\Overrides\\game.exe dinput8.before absent",
          "value Software\\AnyAspect\\Overrides\\game.exe dinput8 absent",
          // REG_SZ "builtin" with its NUL, as the Windows build records it from the registry.
          "value Software\\Wine\\AppDefaults\\game.exe\\DllOverrides dinput8 "
          "1:6200750069006c00740069006e000000"},
         {},
         {},
         CrLf(std::string(kUserReg) +
              "\n[Software\\\\Wine\\\\AppDefaults\\\\game.exe\\\\DllOverrides] 1798966600\n"
              "#time=1dd9b6040000000\n\"DINPUT8\"=\"builtin\"\n")},
    };
    for (const GameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Place place(c.userReg);
        MakeGame(place, c);
        const fs::path folder = GameFolder(place, c.inDriveC);
        const std::map<std::string, std::string> before = Tree(folder);
        const InstallContext context = place.Context(c.withoutOverride, c.ownPrefix);

        const InstallResult installed = InstallRelease(folder / "game.exe", c.imports, context);
        // An ASSERT, which ends the test and not just this case: after a failed install the checks
        // below would have no record and no override to read.
        ASSERT_TRUE(installed.ok) << c.name << ": install\n" << installed.text;
        for (const std::string& path : c.after) {
            EXPECT_TRUE(fs::exists(folder / path))
                << c.name << ": " << path << " after the install; the folder:\n"
                << TreeText(Tree(folder));
        }
        for (const std::string& part : c.inText) {
            EXPECT_NE(installed.text.find(part), std::string::npos)
                << c.name << ": the text lacks \"" << part << "\":\n"
                << installed.text;
        }
        for (const std::string& part : c.notInText) {
            EXPECT_EQ(installed.text.find(part), std::string::npos)
                << c.name << ": the text has \"" << part << "\":\n"
                << installed.text;
        }
        // No second name that differs only in case.
        for (const auto& [path, bytes] : Tree(folder)) {
            // Compares each path with each other one, since the map's exact names would let
            // dinput8.dll stand beside DINPUT8.DLL. The equal length is tested first; strcasecmp
            // then ignores the case of ASCII letters.
            for (const auto& [other, otherBytes] : Tree(folder)) {
                EXPECT_FALSE(path != other && path.size() == other.size() &&
                             strcasecmp(path.c_str(), other.c_str()) == 0)
                    << c.name << ": " << path << " and " << other;
            }
        }

        // The record, read by the parser both builds use, is one an install of game.exe wrote.
        const std::string recordText = ReadAll(folder / RecordFileName("game.exe"));
        std::string error;
        const auto manifest = ParseManifest(recordText, &error);
        ASSERT_TRUE(manifest) << c.name << ": the record: " << error << "\n" << recordText;
        EXPECT_EQ(manifest->executable, "game.exe") << c.name;
        // An empty refusal means that an uninstall would accept this record as one an install of
        // game.exe wrote.
        EXPECT_EQ(RecordRefusal(*manifest, "game.exe"), "") << c.name << "\n" << recordText;
        std::vector<std::string> lines;
        for (const ManifestEntry& e : manifest->entries) {
            lines.push_back(EntryText(e));
        }
        // Compared as ordered lists: an entry in the wrong place fails as much as a missing one,
        // because undoing relies on the order.
        EXPECT_EQ(lines, c.record) << c.name << ": the record\n" << recordText;

        // user.reg: the override and the store, as the Windows build writes them in the registry.
        const std::string userReg = ReadAll(place.UserReg());
        const RegistryDataRead value =
            ReadRegistryData(userReg, AppOverrideKey("game.exe"), c.loader);
        ASSERT_TRUE(value.data) << c.name << ": the override in user.reg\n" << userReg;
        // Type 1 is REG_SZ, an ordinary string value.
        EXPECT_EQ(value.data->type, 1u) << c.name << ": the override's type";
        EXPECT_EQ(ReadRegistryValue(userReg, AppOverrideKey("game.exe"), c.loader).value->text,
                  kWineOverride)
            << c.name;
        const RegistryDataRead store =
            ReadRegistryData(userReg, OverrideStoreKey("game.exe"), c.loader);
        ASSERT_TRUE(store.data) << c.name << ": the store in user.reg\n" << userReg;
        // Type 7 is REG_MULTI_SZ: the store keeps a list of folders, since games with the same
        // executable name in one prefix share the override.
        EXPECT_EQ(store.data->type, 7u) << c.name << ": the store's type";
        std::string wineFolder =
            c.inDriveC ? "C:\\Games\\My Game" : "Z:" + fs::weakly_canonical(folder).string();
        // weakly_canonical has resolved any symlink in the path by now. Slashes become backslashes
        // here, so /tmp/x/Game is expected as Z:\tmp\x\Game.
        for (char& ch : wineFolder) {
            ch = ch == '/' ? '\\' : ch;
        }
        EXPECT_EQ(MultiStrings(*store.data), std::vector<std::string>{wineFolder})
            << c.name << ": the folder as Wine names it";
        EXPECT_EQ(CheckRegistryFile(userReg), "") << c.name;

        const InstallResult removed = UninstallRelease(folder / "game.exe", context);
        EXPECT_TRUE(removed.ok) << c.name << ": uninstall\n" << removed.text;
        EXPECT_NE(removed.text.find("uninstalled"), std::string::npos) << removed.text;
        EXPECT_EQ(TreeText(Tree(folder)), TreeText(before))
            << c.name << ": the folder after the uninstall\n"
            << removed.text;
        // Byte equality covers more than the values: section times, #time lines, the hex value
        // split over two lines and, in the last case, the CR LF line ends must come through both
        // edits.
        EXPECT_EQ(ReadAll(place.UserReg()), c.userReg)
            << c.name << ": user.reg after the uninstall\n"
            << removed.text;
    }
}

// A refusal must come before the first write. The tree compared is that of the whole Place, so a
// change in the prefix or the release counts as much as one in the game's folder, also after the
// uninstall that follows.
TEST(InstallPosix, RefusedWithNothingChanged)
{
    const struct {
        const char* name;
        std::map<std::string, std::string> files;
        bool withoutUserReg;
        std::vector<std::string> inText;
    } cases[] = {
        {"two loader files that differ only in case",
         {{"dinput8.dll", kOtherMod}, {"DINPUT8.DLL", OwnLoader("dinput8.dll")}},
         false,
         {"DINPUT8.DLL", "dinput8.dll", "differ only in case"}},
        {"two scripts folders that differ only in case",
         {{"scripts/", ""}, {"SCRIPTS/", ""}},
         false,
         {"SCRIPTS", "scripts", "differ only in case"}},
        {"a prefix without user.reg", {}, true, {"start the game once, close it, then run this"}},
    };
    for (const auto& c : cases) {
        const Place place;
        if (c.withoutUserReg) {
            // The constructor writes user.reg for each Place, so this case takes it away again
            // before the tree is recorded.
            fs::remove(place.UserReg());
        }
        // MakeGame reads just files and inDriveC from this GameCase; the empty lists and names
        // merely fill the other positions.
        MakeGame(place, {c.name, c.files, {}, {}, false, false, "", {}, {}, {}, {}});
        const fs::path folder = GameFolder(place, false);
        const auto before = Tree(place.Root());
        const InstallResult result =
            InstallRelease(folder / "game.exe", {"dinput8.dll"}, place.Context());
        EXPECT_FALSE(result.ok) << c.name << "\n" << result.text;
        EXPECT_NE(result.text.find("nothing was written"), std::string::npos) << c.name << ":\n"
                                                                              << result.text;
        for (const std::string& part : c.inText) {
            EXPECT_NE(result.text.find(part), std::string::npos)
                << c.name << ": the text lacks \"" << part << "\":\n"
                << result.text;
        }
        EXPECT_EQ(TreeText(Tree(place.Root())), TreeText(before)) << c.name << ": changed";
        // The text above compares sizes and hashes and reads well when it fails; this compares the
        // bytes themselves.
        EXPECT_EQ(Tree(place.Root()), before) << c.name << ": bytes changed";
        // An uninstall changes nothing either: refused on a clash, nothing to do without one.
        const InstallResult removed = UninstallRelease(folder / "game.exe", place.Context());
        // ok is false also when there is simply nothing to uninstall, so it alone does not tell a
        // refusal from an idle run.
        EXPECT_FALSE(removed.ok) << c.name << ": uninstall\n" << removed.text;
        EXPECT_EQ(TreeText(Tree(place.Root())), TreeText(before))
            << c.name << ": changed by the uninstall\n"
            << removed.text;
    }
}

// Two parts on one Place: a second install over the first, then an uninstall after the record has
// been deleted, when the contents of the files and the store are what is left to go by.
TEST(InstallPosix, RepairedThenUninstalledWithoutItsRecord)
{
    const Place place;
    MakeGame(place, {"", {}, {}, {}, false, false, "", {}, {}, {}, {}});
    const fs::path folder = GameFolder(place, false);
    const fs::path exe = folder / "game.exe";
    const auto before = Tree(folder);
    ASSERT_TRUE(InstallRelease(exe, {"dinput8.dll"}, place.Context()).ok);
    const auto installed = Tree(folder);
    const std::string installedReg = ReadAll(place.UserReg());

    // A second install undoes the first, then installs again: the same files, one record, the
    // store listing the folder once.
    const InstallResult repaired = InstallRelease(exe, {"dinput8.dll"}, place.Context());
    ASSERT_TRUE(repaired.ok) << repaired.text;
    EXPECT_NE(repaired.text.find("an earlier install is there"), std::string::npos)
        << repaired.text;
    // The tree includes the record itself, so its text must be the same after the repair, with no
    // doubled entries.
    EXPECT_EQ(TreeText(Tree(folder)), TreeText(installed)) << "the folder after the repair";
    const auto store =
        ReadRegistryData(ReadAll(place.UserReg()), OverrideStoreKey("game.exe"), "dinput8");
    ASSERT_TRUE(store.data) << "the store after the repair";
    // A repair that added the folder again instead of replacing its entry would give 2.
    EXPECT_EQ(MultiStrings(*store.data).size(), 1u) << "the folders the store lists";

    // Without the record: what is certainly AnyAspect's goes (the settings file stays), and the
    // store gives the override back, keys and all.
    fs::remove(folder / RecordFileName("game.exe"));
    const InstallResult removed = UninstallRelease(exe, place.Context());
    EXPECT_TRUE(removed.ok) << removed.text;
    // The settings file stays, and with it the scripts folder, which is then not empty. The
    // loader, the plug-in and the record are not in the expected tree.
    auto expected = before;
    expected["scripts/"] = "";
    expected["scripts/anyaspect.ini"] = kSettings;
    EXPECT_EQ(TreeText(Tree(folder)), TreeText(expected)) << removed.text;
    EXPECT_EQ(ReadAll(place.UserReg()), kUserReg) << "user.reg without the record\n"
                                                  << removed.text;
    // Without this, the comparison before it would also pass if the install had never touched
    // user.reg.
    EXPECT_NE(installedReg, kUserReg) << "the install wrote nothing to user.reg";
}

// The install in a child process that ends right before its n-th write: its exit status.
int InstallEndedAt(unsigned n, const Place& place, const fs::path& folder)
{
    // A process of its own is needed because the install is cut off by ending its process, which
    // would take the tests with it.
    const pid_t child = fork();
    if (child == 0) {
        // Set after the fork and so in the child alone; the uninstall that the parent runs next is
        // not cut off.
        setenv("ANYASPECT_TEST_END_AT_WRITE", std::to_string(n).c_str(), 1);
        const std::string exe = (folder / "game.exe").string();
        const std::string prefix = place.Prefix().string();
        const std::string release = place.Release().string();
        // With the program's name these are five arguments, the count main tests for: the flag,
        // the executable, the prefix and the release follow the name.
        execl(g_self.c_str(), g_self.c_str(), "--install-child", exe.c_str(), prefix.c_str(),
              release.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and the stream buffers
        // copied from the parent, which would otherwise run and print twice.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Death by a signal maps to values above 256, which no exit status (0 to 255) reaches:
    // SIGKILL, 9, gives 265.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
}

// Ends the install before write 1, then before write 2, and so on, with an uninstall after each
// round, until a run gets through. Another mod's DINPUT8.DLL is there, so the rounds pass through
// its rename as well.
TEST(InstallPosix, EndedAtEachWriteThenUninstalled)
{
    const Place place;
    MakeGame(place, {"", {{"DINPUT8.DLL", kOtherMod}}, {}, {}, false, false, "", {}, {}, {}, {}});
    const fs::path folder = GameFolder(place, false);
    const auto before = Tree(folder);
    bool completed = false;
    unsigned n = 1;
    // The bound stops the loop if no run completes; a completed run ends it sooner.
    for (; n < 400 && !completed; ++n) {
        const int status = InstallEndedAt(n, place, folder);
        // Status 1, an install that came back with ok false, fails here too: each round starts
        // from the restored state, so it must either end at its write or finish.
        ASSERT_TRUE(status == 0 || status == int(kEndedAtWriteStatus8))
            << "write " << n << ": exit status " << status;
        completed = status == 0;
        const InstallResult removed = UninstallRelease(folder / "game.exe", place.Context());
        // Ended before its first step was recorded, the install left nothing to uninstall.
        EXPECT_TRUE(removed.ok || removed.text.starts_with("nothing to uninstall"))
            << "write " << n << ": uninstall\n"
            << removed.text;
        // An ASSERT, since all rounds share one Place: a leftover of this round would be the
        // starting point of the next and make its result meaningless.
        ASSERT_EQ(TreeText(Tree(folder)), TreeText(before))
            << "write " << n << ": the folder after the uninstall\n"
            << removed.text;
        ASSERT_EQ(Tree(folder), before) << "write " << n << ": bytes";
        ASSERT_EQ(ReadAll(place.UserReg()), kUserReg)
            << "write " << n << ": user.reg after the uninstall\n"
            << removed.text;
        // The folder comparison does not cover the prefix, so the temporary copy of user.reg is
        // looked for by name.
        EXPECT_FALSE(fs::exists(place.Prefix() / "user.reg.aa-new")) << "write " << n;
    }
    EXPECT_TRUE(completed) << "the install never completed in " << n << " writes";
    // The loop adds one more after the completing run, so n is one past it: a run completed at n =
    // 10 leaves 11 and passes, one at 9 leaves 10 and fails.
    EXPECT_GT(n, 10u) << "the install completed before its writes were ended";
}

}  // namespace
}  // namespace aa::check

int main(int argc, char** argv)
{
    // Decided before InitGoogleTest, so the child runs the install and no test.
    if (argc == 5 && std::string(argv[1]) == "--install-child") {
        aa::check::InstallContext context;
        aa::check::WineSetting wine;
        wine.underWine = true;
        wine.exeName = "game.exe";
        context.wine = wine;
        context.prefix = argv[3];
        context.release = argv[4];
        const auto result = aa::check::InstallRelease(argv[2], {"dinput8.dll"}, context);
        // The exit status carries the outcome to InstallEndedAt: 0 ends the parent's loop, 1 makes
        // its assertion fail.
        return result.ok ? 0 : 1;
    }
    // The link gives an absolute path, so the child starts even when argv[0] is relative or was
    // found through PATH.
    aa::check::g_self = std::filesystem::read_symlink("/proc/self/exe").string();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
