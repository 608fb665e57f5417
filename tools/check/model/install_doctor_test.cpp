// The installation report over folders the tests build: what it finds, what the settings read
// as through the plug-in's own reader, and each warning a player would need.
#include "tools/check/model/install_doctor.h"
#include "tools/check/model/answer.h"
#include "tools/check/printers/report_text.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/synthetic_dll.h"
#include "support/utf16_bytes.h"
#include "tools/check/text/path_text.h"
#include "text/ascii_case.h"

namespace aa::check {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
// Diagnose compares a file's whole content with this text, so a case can ask for a folder by
// giving it as the bytes, as "settings file is a folder" does for anyaspect.ini.
// PredictsWhichLoaderAndWhichCopyActOrWhyNone writes its files itself and would store the text as
// plain content.
constexpr const char* kFolder = "<folder>";  // as file content: make a folder there instead
// The project's loader built as `name`, and the plug-in, as the checker tells them by content.
std::string OwnLoader(const std::string& name)
{
    // The name is built into the DLL, apart from the file name the bytes are later written under.
    // That lets a case store the dinput8.dll build as dsound.dll and expect it to be reported as
    // renamed.
    return test::BuildDllFile({name, "AnyAspect", "AnyAspect plug-in loader", name, ""});
}
const std::string kOwnLoader = OwnLoader("dinput8.dll");
// The plug-in is recognised by what is built in here, not by its file name: the same bytes count
// as a copy when written as scripts/aa.asi, while a file named anyaspect.asi that holds only "MZ"
// does not.
const std::string kPlugin = test::BuildDllFile(
    {"", "AnyAspect", "AnyAspect: any resolution and aspect ratio, Hor+ field of view",
     "anyaspect.asi", ""});

// A sound installation: the game, one plug-in, the project's loader, and `ini` as settings.
Files Installation(const std::string& ini, Files more = {})
{
    // Two bytes are enough for game.exe because the tests hand the imports to DiagnoseInstallation
    // themselves; nothing has to be parsed out of the executable.
    Files files = {{"game.exe", "MZ"},
                   {"anyaspect.asi", kPlugin},
                   {"dinput8.dll", kOwnLoader},
                   {"anyaspect.ini", ini}};
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// Writes the files into the tree, then diagnoses without a Wine setting, so these cases are judged
// as on Windows. The default imports spell DINPUT8.dll in capitals while the file is dinput8.dll,
// so the sound case also needs the names to match regardless of letter case.
InstallReport Diagnose(const test::FileTree& tree, const Files& files,
                       const std::string& exe = "game.exe",
                       const std::vector<std::string>& imports = {"KERNEL32.dll", "DINPUT8.dll"})
{
    for (const auto& [path, bytes] : files) {
        // This compares content, not addresses, since `bytes` is a std::string. Folders must be
        // told apart before writing, or the marker would end up as the text of a settings file.
        if (bytes == kFolder) {
            tree.MakeFolder(path);
        } else {
            tree.Write(path, bytes);
        }
    }
    return DiagnoseInstallation(tree.Path(exe), imports);
}

// Puts a list of findings into a failure message, one to an indented line, so that a wrong count
// shows which findings were there.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) {
        out += "  " + line + "\n";
    }
    return out;
}

// Text as a file saved as UTF-16LE, byte-order mark first.
std::string Utf16File(std::u16string_view text)
{
    // FF FE is U+FEFF in little-endian order. The result holds a zero byte after each ASCII
    // character, so it has to stay a std::string with its length; passed on as a C string it would
    // end after the first letter.
    return "\xFF\xFE" + test::Utf16LeBytes(text);
}

// One installation and what its report must say. The warnings are the complete list: an extra
// warning fails the case just as a missing one does.
struct DoctorCase {
    const char* name;
    Files files;
    std::vector<const char*> warnings;  // a piece of each expected warning, in report order
    // An empty skipIntro means that no values at all are expected, as for the huge file that is
    // not examined; the other expected values of that case are then not looked at.
    std::string skipIntro, fovFactor;   // the first settings file's values as read
    // True means that the key was found in the file, not that its text was usable. With
    // SkipIntro=yes the value is the default 1 and still counts as from the file; with the
    // misspelt SkipIntros the value is also 1, but not from the file.
    bool skipFromFile, fovFromFile;
    std::vector<std::string> imports = {"KERNEL32.dll",
                                        "DINPUT8.dll"};  // the game's direct imports
};

// Runs the table over the plain Windows judgement. Values are compared as the text the report
// gives, so FOVFactor=1,2 must come out as "1.0" and FOVFactor=wide as "0.0", each along with the
// warning that explains it to the player.
TEST(InstallDoctor, FindsWhatEachInstallationGetsWrong)
{
    const std::string utf16 = Utf16File(u"[MAIN]\r\nFOVFactor=1.5\r\n");
    // clang-format off
    const DoctorCase cases[] = {
        {"sound", Installation("[MAIN]\nSkipIntro=0\nFOVFactor=1.25\n"), {}, "0", "1.25", true, true},
        {"no settings file", {{"game.exe", "MZ"}, {"anyaspect.asi", kPlugin}, {"dinput8.dll", kOwnLoader}}, {}, "1", "1.0",
         false, false},
        {"no loader", {{"game.exe", "MZ"}, {"anyaspect.asi", kPlugin}}, {"not loaded: no plug-in loader beside the game"}, "1", "1.0",
         false, false},
        {"no plug-in", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader}}, {"not loaded: no copy of the plug-in"}, "1", "1.0", false,
         false},
        {"two copies", Installation("", {{"plugins/AnyAspect-old.asi", kPlugin}}),
         {"2 copies of the plug-in (anyaspect.asi, plugins"}, "1", "1.0", false, false},
        {"misspelt keys",
         Installation("[MAIN]\nFovFactor=1.5\nSkipIntros=0\nFieldOfView=2\n"),
         {"line 2: \"FovFactor\" is not a setting of the plug-in (did you mean FOVFactor?)",
          "line 3: \"SkipIntros\" is not a setting of the plug-in (did you mean SkipIntro?)",
          "line 4: \"FieldOfView\" is not a setting of the plug-in: ignored"},
         "1", "1.0", false, false},
        {"misspelt section", Installation("[Main]\nSkipIntro=0\n"),
         {"line 1: section [Main] is not one the plug-in reads (did you mean [MAIN]?)"}, "1", "1.0", false, false},
        {"comma decimal", Installation("[MAIN]\n  FOVFactor = 1,2 ; wider\n"),
         {"line 2: FOVFactor=1,2 reads as 1.0: the number ends here and the rest is dropped (write a decimal point: "
          "1.2)\n      FOVFactor = 1,2 ; wider\n                   ^"},
         "1", "1.0", false, true},
        {"words for numbers", Installation("[MAIN]\nSkipIntro=yes\nFOVFactor=wide\n"),
         {"line 2: SkipIntro=yes is not a number the plug-in reads: it reads as the default 1",
          "line 3: FOVFactor=wide holds no number: it reads as 0.0",
          "line 3: FOVFactor reads as 0.0, outside its useful range"},
         "1", "0.0", true, true},
        {"trailing text and range", Installation("[MAIN]\nSkipIntro=2x\nFOVFactor=2.5\n"),
         {"line 2: SkipIntro=2x reads as 2: the number ends here", "line 2: SkipIntro reads as 2, outside its useful values",
          "line 3: FOVFactor reads as 2.5, outside its useful range"},
         "2", "2.5", true, true},
        {"ignored lines", Installation("SkipIntro=0\n[MAIN]\nFOVFactor=1.1\nFOVFactor=1.3\nSkipIntro\n"),
         {"line 1: \"SkipIntro\" stands before any section header: ignored",
          "line 4: FOVFactor is set again: ignored (the first value, on line 3, is the one read)",
          "line 5: \"SkipIntro\" has no '=': the reader takes the whole line as a key with an empty value"},
         "1", "1.1", true, true},
        {"loader under a name the game does not import", Installation(""),
         {"not loaded: dinput8.dll is the AnyAspect loader, but the game does not import dinput8.dll, so it is never "
          "loaded"},
         "1", "1.0", false, false, {"KERNEL32.dll", "WINMM.dll"}},
        {"game imports none of the loader's names", Installation(""),
         {"not loaded: dinput8.dll is the AnyAspect loader, but the game does not import dinput8.dll"},
         "1", "1.0", false, false, {"KERNEL32.dll", "USER32.dll"}},
        {"UTF-8 byte-order mark", Installation("\xEF\xBB\xBF[MAIN]\r\nFOVFactor=1.5\r\n"), {}, "1", "1.5", false, true},
        {"UTF-16 byte-order mark", Installation(utf16), {}, "1", "1.5", false, true},
        {"UTF-16 with a misspelt key", Installation(Utf16File(u"[MAIN]\r\nFOVfactor=1.5\r\n")),
         {"line 2: \"FOVfactor\" is not a setting of the plug-in (did you mean FOVFactor?)"}, "1", "1.0", false, false},
        {"settings file is a folder", Installation(kFolder), {"anyaspect.ini, the settings file is a folder: the plug-in "
                                                              "uses the defaults"},
         "1", "1.0", false, false},
        {"binary settings file", Installation(std::string("\0\1\2\3MZ\0\0", 8)), {"holds binary data"}, "1", "1.0",
         false, false},
        {"huge settings file", Installation(std::string((2u << 20), 'x')), {"not examined"}, "", "", false, false},
        {"non-ASCII folder names",
         {{"Spiele – Ünïcødé/日本/game.exe", "MZ"},
          {"Spiele – Ünïcødé/日本/scripts/anyaspect.asi", kPlugin},
          {"Spiele – Ünïcødé/日本/scripts/AnyAspect.INI", "[MAIN]\nFOVFactor=1.2\n"},
          {"Spiele – Ünïcødé/日本/winmm.dll", OwnLoader("winmm.dll")}},
         {},
         "1",
         "1.2",
         false,
         true,
         {"KERNEL32.dll", "WINMM.dll"}},
    };
    // clang-format on
    for (const DoctorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case keeps files of an earlier one, such as a second plug-in copy,
        // from being found in the next.
        const test::FileTree tree;
        // One case keeps its game in a subfolder with non-ASCII names, and it is picked out by its
        // case name. Renaming that case without changing this text would point the diagnosis at a
        // game.exe in the wrong folder.
        const bool nested = std::string(c.name) == "non-ASCII folder names";
        const InstallReport report = Diagnose(
            tree, c.files, nested ? "Spiele – Ünïcødé/日本/game.exe" : "game.exe", c.imports);
        // The counts must agree before the loop below indexes report.warnings by the expected
        // list. Being an ASSERT, a mismatch ends the whole test, so the cases after it are not
        // run.
        ASSERT_EQ(report.warnings.size(), c.warnings.size()) << Joined(report.warnings);
        for (size_t i = 0; i < c.warnings.size(); ++i) {
            EXPECT_NE(report.warnings[i].find(c.warnings[i]), std::string::npos)
                << "warning " << i << ": " << report.warnings[i];
        }
        // A report has settings even when no copy of the plug-in exists: the "no plug-in" case
        // expects the defaults 1 and 1.0, read for the copy that would be there. The check also
        // guards front(), which is undefined on an empty vector.
        ASSERT_FALSE(report.settings.empty());
        const std::vector<SettingReading>& values = report.settings.front().settings.values;
        if (c.skipIntro.empty()) {
            EXPECT_TRUE(values.empty()) << "an unexamined file reports no values";
            continue;
        }
        // The order of the readings is fixed: SkipIntro first, FOVFactor second. The lines below
        // rely on it, so a new setting placed before either would shift them.
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(values[0].value, c.skipIntro);
        EXPECT_EQ(values[0].fromFile, c.skipFromFile);
        EXPECT_EQ(values[1].value, c.fovFactor);
        EXPECT_EQ(values[1].fromFile, c.fovFromFile);
    }
}

// Follows one folder with several near misses from the model to the printed text: a text file that
// merely mentions the plug-in, a DLL whose name is not a loader name, and a second copy of the
// plug-in with settings of its own.
TEST(InstallDoctor, NamesCopiesLoadersAndTheFileEachCopyReads)
{
    const test::FileTree tree;
    const InstallReport report = Diagnose(tree,
                                          {{"game.exe", "MZ"},
                                           {"anyaspect.asi", kPlugin},
                                           {"scripts/anyaspect_hd.asi", kPlugin},
                                           {"scripts/anyaspect_hd.ini", "[MAIN]\nSkipIntro=0\n"},
                                           {"scripts/notes.txt", "anyaspect.asi"},
                                           {"WINMM.DLL", OwnLoader("winmm.dll")},
                                           {"d3d9.dll", "MZ just a graphics wrapper"},
                                           {"dinput.dll", "MZ not a proxy name"}},
                                          "game.exe", {"KERNEL32.dll", "WINMM.dll"});
    // The copy in the game's folder comes before the one in scripts. PathText writes the expected
    // path with the separator of the platform, as the report does.
    EXPECT_EQ(report.pluginCopies,
              (std::vector<std::string>{"anyaspect.asi", PathText(std::filesystem::path("scripts") /
                                                                  "anyaspect_hd.asi")}));
    // Of the three DLLs beside the game two are listed: dinput.dll is not a name a loader uses.
    // d3d9.dll is listed though it is neither imported nor a real DLL, because its name alone
    // qualifies it.
    ASSERT_EQ(report.loaders.size(), 2u);
    EXPECT_EQ(report.loaders[0].name, "WINMM.DLL");
    EXPECT_TRUE(report.loaders[0].ownLoader);
    EXPECT_EQ(report.loaders[1].name, "d3d9.dll");
    EXPECT_FALSE(report.loaders[1].ownLoader);
    // Settings stand in the same order as pluginCopies. Each copy reads the .ini that carries its
    // own name, so anyaspect.asi has none here, while anyaspect_hd.asi reads anyaspect_hd.ini
    // beside it.
    ASSERT_EQ(report.settings.size(), 2u);
    EXPECT_EQ(report.settings[0].settings.state, SettingsFileState::Absent);
    EXPECT_EQ(report.settings[1].settings.state, SettingsFileState::Read);
    EXPECT_EQ(report.settings[1].settings.values[0].value, "0");
    EXPECT_EQ(report.settings[1].settings.values[0].line, 2u);

    const std::string text = FormatInstallReport(report);
    // The layout is compared exactly, column spacing included. The line shows the file name as
    // found on disk, WINMM.DLL, and next to it the name from inside the file, winmm.dll, which is
    // how a renamed loader can be noticed.
    EXPECT_NE(
        text.find("install  plug-in loader                 WINMM.DLL: the AnyAspect loader built "
                  "as winmm.dll; the game imports it; loaded\n"
                  "install  plug-in loader                 d3d9.dll: not a 32-bit Windows DLL; "
                  "the game does not import it; not loaded\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("[MAIN] SkipIntro  = 0          from the file, line 2\n"),
              std::string::npos)
        << text;
    // The single warning is the one about two copies, as in the "two copies" case of the table
    // above. The text fixes the singular form as well.
    EXPECT_NE(text.find("installation: 1 warning\n"), std::string::npos) << text;
}

// The installed loader is dinput8.dll in each case, yet loaderName follows the imports: a game
// that imports WINMM.dll needs winmm.dll whatever lies beside it. With no usable import the name
// falls back to dinput8.dll. Names are matched whole, so neither "dinput8.dll.bak" nor "version"
// without its ending counts.
TEST(InstallDoctor, LoaderNameComesFromTheGamesImports)
{
    const struct {
        std::vector<std::string> imports;
        std::vector<std::string> proxies;
        const char* name;
    } cases[] = {
        {{"KERNEL32.dll", "USER32.dll"}, {}, "dinput8.dll"},
        {{"KERNEL32.dll", "WINMM.dll", "d3d9.dll"}, {"winmm.dll", "d3d9.dll"}, "winmm.dll"},
        {{"XINPUT1_3.dll", "DDRAW.dll"}, {"ddraw.dll"}, "ddraw.dll"},
        {{"xinput1_3.dll"}, {}, "dinput8.dll"},  // other loaders' name, never the project's
        {{"dinput8.dll.bak", "version"}, {}, "dinput8.dll"},
    };
    for (const auto& c : cases) {
        const test::FileTree tree;
        const InstallReport report = Diagnose(tree, Installation(""), "game.exe", c.imports);
        // The names come out in lower case although the imports are written as WINMM.dll or
        // DDRAW.dll, so the expected lists must be in lower case too.
        EXPECT_EQ(report.importedProxyNames, c.proxies) << c.name;
        EXPECT_EQ(report.loaderName, c.name);
    }
}

TEST(InstallDoctor, AMissingGameFolderOrAFileWhereASubfolderGoesIsPassedOver)
{
    const test::FileTree tree;
    // A path with no folder behind it must give a report, not an exception. With neither plug-in
    // nor loader there would be two things to complain about, but one reason is reported, hence
    // exactly one warning.
    const InstallReport missing = DiagnoseInstallation(tree.Path("no/such/folder/game.exe"), {});
    EXPECT_TRUE(missing.pluginCopies.empty());
    EXPECT_EQ(missing.warnings.size(), 1u) << Joined(missing.warnings);  // not loaded: no plug-in

    tree.Write("game/scripts/anyaspect.asi", kPlugin);
    // A subfolder that is a file, not a folder, is passed over like an absent one.
    tree.Write("game/plugins", "not a folder");
    // No game.exe was written here: the diagnosis works from the folder of the path it is given.
    // The copy in scripts must still be found when looking into "plugins" fails.
    const InstallReport odd = DiagnoseInstallation(tree.Path("game/game.exe"), {});
    EXPECT_EQ(odd.pluginCopies.size(), 1u);
}

// A path below the game's folder as the report writes it ("scripts\\aa.asi" on Windows).
std::string Below(const std::string& folder, const std::string& file)
{
    return PathText(std::filesystem::path(folder) / file);
}

// Builds what would be found of Wine, with the three places an override can come from: the
// variable WINEDLLOVERRIDES, the registry entries for this game, and those for the whole prefix.
// std::nullopt stands for a variable that is not set. The store of shared overrides and gameFolder
// are left as they are by default.
WineSetting Wine(std::optional<std::string> variable, std::map<std::string, std::string> app = {},
                 std::map<std::string, std::string> prefixWide = {})
{
    WineSetting wine;
    wine.underWine = true;
    wine.version = "8.0";
    wine.prefix = "/home/player/.wine";
    wine.variable = std::move(variable);
    wine.app = std::move(app);
    wine.prefixWide = std::move(prefixWide);
    return wine;
}

// The same under Proton (STEAM_COMPAT_DATA_PATH set), where no plain `wine` starts the game.
WineSetting UnderProton(WineSetting wine)
{
    // The setting is taken by value, so the change is made to a copy, and the helpers can be
    // nested in a table entry without touching another case.
    wine.proton = true;
    return wine;
}

// The same with the store of shared overrides listing `folders` for `name`.
WineSetting StoreLists(WineSetting wine, const std::string& name, std::vector<std::string> folders)
{
    // Indexing creates the entry when the name has none. An empty `folders` therefore still leaves
    // an entry for the name, which is what the "an empty list" case needs.
    wine.store[name].folders = std::move(folders);
    return wine;
}

// One installation and the outcome predicted for it. A loader may act although the plug-in does
// not: with a dinput8.dll loader and no real copy of the plug-in, actingLoader is "dinput8.dll"
// while notLoaded gives the reason.
struct PredictionCase {
    const char* name;
    Files files;
    // The order here does not decide which name is advised: for WINMM.dll before DSOUND.dll the
    // expected action is to copy dsound.dll, as the loader's own order puts it first.
    std::vector<std::string> imports;
    // The default setting means no Wine. Under Wine the environment outranks the registry: with
    // dinput8=b in the variable and "native" for the prefix, the builtin DLL is loaded and the
    // plug-in is not.
    WineSetting wine;
    const char* actingLoader;          // "" when none
    // Empty also when another loader finds two copies: which of them it loads first is its own
    // affair, so no copy is named, yet notLoaded stays empty because the plug-in will be loaded.
    std::string actingCopy;            // "" when none acts (or the order is another loader's)
    const char* notLoaded;             // a piece of the reason; "" when the plug-in will act
    // Advice must keep the overrides the player already has. From "dsound=n,b;d3d9=b" the expected
    // text is "dsound,dinput8=n,b;d3d9=b": dinput8 joins the group with the same value and the
    // d3d9 entry stays.
    std::vector<std::string> actions;  // a piece of each action, in order
    // Guards against advice that would do harm or not work, such as a plain wine command under
    // Proton, or renaming a wrapper to d3d9.next.dll when that name is already taken.
    const char* neverSaid = nullptr;   // text no action may hold
};

// Goes through the decisions one at a time: folder order, name order, loader names, other DLLs,
// Wine. Within a folder the name order is by character, so "anyaspect - Copy.asi" acts before
// "anyaspect.asi": a space sorts before a dot.
TEST(InstallDoctor, PredictsWhichLoaderAndWhichCopyActOrWhyNone)
{
    // An ordinary DLL that holds the name the game imports. Its product name and description are
    // quoted in the reason one case expects, so changing either text here breaks that case.
    const std::string wrapper = test::BuildDllFile(
        {"d3d9.dll", "Example Wrapper", "Example Direct3D 9 wrapper", "d3d9.dll", ""});
    // The last field is the text *.asi in UTF-16LE with its terminator: six units of two bytes,
    // hence 12. The length must be given, because the bytes contain zeros and a plain C string
    // would stop after the asterisk.
    const std::string otherLoader =
        test::BuildDllFile({"dinput8.dll", "Other Loader", "ASI loader", "dinput8.dll",
                            std::string("*\0.\0a\0s\0i\0\0", 12)});
    // These settings go beside the copy in scripts while another copy lies in the game's folder.
    // The latter is expected to act: having a settings file gives a copy no precedence.
    const std::string edited = "[MAIN]\nFOVFactor=1.3\n";
    const std::vector<std::string> dinput8 = {"KERNEL32.dll", "DINPUT8.dll"};
    // clang-format off
    const PredictionCase cases[] = {
        {"the release as unzipped", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader}, {"scripts/anyaspect.asi", kPlugin}},
         dinput8, {}, "dinput8.dll", Below("scripts", "anyaspect.asi"), "", {}},
        {"the game's folder first", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader}, {"scripts/anyaspect.asi", kPlugin},
          {"scripts/anyaspect.ini", edited}, {"anyaspect.asi", kPlugin}},
         dinput8, {}, "dinput8.dll", "anyaspect.asi", "", {}},
        {"name order inside a folder", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader}, {"scripts/anyaspect.asi", kPlugin},
          {"scripts/anyaspect - Copy.asi", kPlugin}},
         dinput8, {}, "dinput8.dll", Below("scripts", "anyaspect - Copy.asi"), "", {}},
        {"a copy under another name", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader}, {"scripts/aa.asi", kPlugin}},
         dinput8, {}, "dinput8.dll", Below("scripts", "aa.asi"), "", {}},
        {"a renamed loader", {{"game.exe", "MZ"}, {"dsound.dll", kOwnLoader}, {"scripts/anyaspect.asi", kPlugin}},
         {"KERNEL32.dll", "DSOUND.dll"}, {}, "", "", "this is the dinput8 loader renamed to dsound.dll",
         {"copy `loaders\\dsound.dll` from the release into the game's folder instead"}},
        {"a loader build of a name the game does not import",
         {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader}, {"scripts/anyaspect.asi", kPlugin}},
         {"KERNEL32.dll", "WINMM.dll"}, {}, "", "", "dinput8.dll is the AnyAspect loader, but the game does not import",
         {"copy `loaders\\winmm.dll`", "delete `dinput8.dll`"}},
        {"the right name from loaders", {{"game.exe", "MZ"}, {"winmm.dll", OwnLoader("winmm.dll")},
          {"scripts/anyaspect.asi", kPlugin}},
         {"KERNEL32.dll", "WINMM.dll"}, {}, "winmm.dll", Below("scripts", "anyaspect.asi"), "", {}},
        {"a flattened zip", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader}, {"dsound.dll", OwnLoader("dsound.dll")},
          {"winmm.dll", OwnLoader("winmm.dll")}, {"anyaspect.asi", kPlugin}},
         {"KERNEL32.dll", "DSOUND.dll"}, {}, "dsound.dll", "anyaspect.asi", "", {}},
        {"a wrapper under the game's one loader name", {{"game.exe", "MZ"}, {"d3d9.dll", wrapper},
          {"scripts/anyaspect.asi", kPlugin}},
         {"KERNEL32.dll", "d3d9.dll"}, {}, "", "",
         "d3d9.dll beside the game is Example Wrapper (Example Direct3D 9 wrapper), not the AnyAspect loader",
         {"keep `d3d9.dll` by renaming it to `d3d9.next.dll` (the loader passes every call on to it), "
          "then put `loaders\\d3d9.dll` of the release in its place"}, "copy `loaders\\d3d9.dll`"},
        {"a wrapper whose name is chained already", {{"game.exe", "MZ"}, {"d3d9.dll", wrapper},
          {"d3d9.next.dll", wrapper}, {"scripts/anyaspect.asi", kPlugin}},
         {"KERNEL32.dll", "d3d9.dll"}, {}, "", "", "not the AnyAspect loader",
         {"keep what is there and use an ASI loader that works beside it"}, "d3d9.next.dll"},
        {"the loader's order, not the game's", {{"game.exe", "MZ"}, {"scripts/anyaspect.asi", kPlugin}},
         {"KERNEL32.dll", "WINMM.dll", "DSOUND.dll"}, {}, "", "", "no plug-in loader beside the game",
         {"copy `loaders\\dsound.dll`"}},
        {"a wrapper and another imported name", {{"game.exe", "MZ"}, {"d3d9.dll", wrapper},
          {"scripts/anyaspect.asi", kPlugin}},
         {"KERNEL32.dll", "d3d9.dll", "WINMM.dll"}, {}, "", "", "not the AnyAspect loader",
         {"copy `loaders\\winmm.dll`"}, "d3d9.dll`"},
        {"another plug-in loader", {{"game.exe", "MZ"}, {"dinput8.dll", otherLoader}, {"scripts/anyaspect.asi", kPlugin}},
         dinput8, {}, "dinput8.dll", Below("scripts", "anyaspect.asi"), "", {}},
        {"another plug-in loader and two copies", {{"game.exe", "MZ"}, {"dinput8.dll", otherLoader},
          {"scripts/anyaspect.asi", kPlugin}, {"anyaspect.asi", kPlugin}},
         dinput8, {}, "dinput8.dll", "", "", {}},
        {"a nested release", {{"game.exe", "MZ"}, {"anyaspect-1.0.0/dinput8.dll", kOwnLoader},
          {"anyaspect-1.0.0/scripts/anyaspect.asi", kPlugin}, {"anyaspect-1.0.0/loaders/dsound.dll", OwnLoader("dsound.dll")}},
         dinput8, {}, "", "", "the release was unpacked into its own folder `anyaspect-1.0.0`",
         {"move everything inside `anyaspect-1.0.0` up one level"}},
        {"named like the plug-in, but not it", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader}, {"anyaspect.asi", "MZ"}},
         dinput8, {}, "dinput8.dll", "", "no copy of the plug-in", {"copy the release's `scripts` folder"}},
        {"Wine without an override", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader}, {"scripts/anyaspect.asi", kPlugin}},
         dinput8, Wine(std::nullopt), "", "", "under Wine, the game gets Wine's own dinput8.dll, not the AnyAspect loader "
         "beside it (no override for dinput8)",
         {"launch options to   WINEDLLOVERRIDES=\"dinput8=n,b\" %command%",
          "terminal with   WINEDLLOVERRIDES=\"dinput8=n,b\" wine \"game.exe\""}},
        {"Wine with the override in the environment", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader},
          {"scripts/anyaspect.asi", kPlugin}},
         dinput8, Wine("mscoree,mshtml=;DInput8,dsound=n,b"), "dinput8.dll", Below("scripts", "anyaspect.asi"), "", {}},
        {"Wine with the override for the game in the registry", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader},
          {"scripts/anyaspect.asi", kPlugin}},
         dinput8, Wine(std::nullopt, {{"*dinput8", "native,builtin"}}), "dinput8.dll", Below("scripts", "anyaspect.asi"),
         "", {}},
        {"Wine: the environment before the registry", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader},
          {"scripts/anyaspect.asi", kPlugin}},
         dinput8, Wine("dinput8=b", {}, {{"dinput8", "native"}}), "", "", "(dinput8=b in WINEDLLOVERRIDES)",
         {"WINEDLLOVERRIDES=\"dinput8=n,b\" %command%", "wine \"game.exe\""}},
        {"Wine: builtin first in the prefix", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader},
          {"scripts/anyaspect.asi", kPlugin}},
         dinput8, Wine(std::nullopt, {}, {{"dinput8", "builtin,native"}}), "", "",
         "(dinput8 = \"builtin,native\" in HKCU\\Software\\Wine\\DllOverrides)", {"%command%", "wine \"game.exe\""}},
        {"Wine: the advice keeps the player's other overrides", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader},
          {"scripts/anyaspect.asi", kPlugin}},
         dinput8, Wine("dsound=n,b;d3d9=b"), "", "", "(no override for dinput8)",
         {"launch options to   WINEDLLOVERRIDES=\"dsound,dinput8=n,b;d3d9=b\" %command%",
          "terminal with   WINEDLLOVERRIDES=\"dsound,dinput8=n,b;d3d9=b\" wine \"game.exe\""}},
        {"Proton: the launch options, never a plain wine line", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader},
          {"scripts/anyaspect.asi", kPlugin}},
         dinput8, UnderProton(Wine(std::nullopt)), "", "", "(no override for dinput8)",
         {"WINEDLLOVERRIDES=\"dinput8=n,b\" %command%"}, "wine \""},
        {"Wine: the game's override is another game's install", {{"game.exe", "MZ"}, {"dinput8.dll", kOwnLoader},
          {"scripts/anyaspect.asi", kPlugin}},
         dinput8, StoreLists(Wine(std::nullopt, {{"dinput8", "native,builtin"}}), "dinput8", {"C:\\Games\\Other"}),
         "dinput8.dll", Below("scripts", "anyaspect.asi"), "", {}},
        {"Wine: the store's list aside, an override in the environment decides", {{"game.exe", "MZ"},
          {"dinput8.dll", kOwnLoader}, {"scripts/anyaspect.asi", kPlugin}},
         dinput8, StoreLists(Wine("dinput8=n,b", {{"dinput8", "native,builtin"}}), "dinput8", {"C:\\Games\\Other"}),
         "dinput8.dll", Below("scripts", "anyaspect.asi"), "", {}},
    };
    // clang-format on
    for (const PredictionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test::FileTree tree;
        for (const auto& [path, bytes] : c.files) {
            tree.Write(path, bytes);
        }
        // Called directly rather than through Diagnose, which takes no Wine setting.
        const InstallReport report = DiagnoseInstallation(tree.Path("game.exe"), c.imports, c.wine);
        EXPECT_EQ(report.actingLoader, c.actingLoader);
        // actingCopy is an index into `settings`, not into pluginCopies, and it may be absent; it
        // has to be tested before it is used, since reading an empty optional is undefined.
        EXPECT_EQ(report.actingCopy ? report.settings[*report.actingCopy].plugin : "",
                  c.actingCopy);
        // An empty expectation needs its own branch: searching for an empty piece succeeds in any
        // text, so the find below would accept a reason where none should be given.
        if (*c.notLoaded == 0) {
            EXPECT_EQ(report.notLoaded, "");
        } else {
            EXPECT_NE(report.notLoaded.find(c.notLoaded), std::string::npos)
                << "reason: " << report.notLoaded << "\nexpected a piece: " << c.notLoaded;
        }
        EXPECT_EQ(report.actions.size(), c.actions.size()) << Joined(report.actions);
        // The count above is only an EXPECT, so the test goes on when the lists differ in length;
        // the shorter one bounds the loop.
        for (size_t i = 0; i < std::min(c.actions.size(), report.actions.size()); ++i) {
            EXPECT_NE(report.actions[i].find(c.actions[i]), std::string::npos)
                << "action " << i << ": " << report.actions[i]
                << "\nexpected a piece: " << c.actions[i];
        }
        // Looks at the actions actually reported, not just those expected, so an unwanted one is
        // caught wherever it stands.
        for (const std::string& action : report.actions) {
            EXPECT_TRUE(c.neverSaid == nullptr || action.find(c.neverSaid) == std::string::npos)
                << "an action names " << c.neverSaid << ": " << action;
            // The project's loader is not built as xinput1_3.dll, so advice to put a file of that
            // name beside the game could not be followed.
            EXPECT_EQ(action.find("xinput1_3"), std::string::npos) << action;
        }
    }
}

// The other mod the loader passes every call on to: named with what it is, and when the loader
// will not take it or it is not a DLL of the loader's name, why the other mod will not work, in
// the warnings and in the answer's notes.
TEST(InstallDoctor, ANextDllIsJudgedAsTheLoaderJudgesIt)
{
    const std::string mod =
        test::BuildDllFile({"dinput8.dll", "Input Mod", "An input mod", "dinput8.dll", ""});
    std::string damaged = mod;
    const uint32_t importDirectory = 0x7FFF0000;  // far outside the image
    // Overwrites the address of the import directory and leaves the rest of the DLL intact. The
    // offset takes the PE header to start at 0x80: 24 bytes of signature and file header, 96 to
    // the data directories of a 32-bit image, 8 past the export entry, 0x100 in all. If
    // BuildDllFile placed the header elsewhere, this would damage something else.
    std::memcpy(&damaged[0x80 + 24 + 96 + 8], &importDirectory, 4);
    // clang-format off
    const struct {
        const char* name;
        std::string next;
        bool serves;
        // Empty for the DLL that serves; an empty piece is found in any text, so that case rests
        // on `serves` and on the absence of a warning and a note.
        const char* why;  // a piece of it
    } cases[] = {
        {"another mod's dinput8.dll", mod, true, ""},
        {"a text file", "not a DLL at all\r\n", false, "it is not a 32-bit DLL"},
        {"a DLL of another name", test::BuildDllFile({"dsound.dll", "Sound Mod", "A sound mod", "dsound.dll", ""}),
         false, "it is dsound.dll, not a dinput8.dll"},
        {"an import directory outside the image", damaged, false, "its file is damaged"},
        {"a copy of the loader", kOwnLoader, false, "a copy of the AnyAspect loader"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::FileTree tree;
        tree.Write("game.exe", "MZ");
        tree.Write("dinput8.dll", kOwnLoader);
        tree.Write("dinput8.next.dll", c.next);
        tree.Write("scripts/anyaspect.asi", kPlugin);
        CheckReport report;
        // The answer draws on the whole report, so the verdict about the game is set to a good
        // one; what varies between the cases is then the installation alone.
        report.verdict = Verdict::AllSitesFound;
        report.install =
            DiagnoseInstallation(tree.Path("game.exe"), {"KERNEL32.dll", "DINPUT8.dll"});
        const InstallReport& install = *report.install;
        ASSERT_TRUE(install.next.has_value());
        EXPECT_EQ(install.next->name, "dinput8.next.dll");
        EXPECT_EQ(install.next->serves, c.serves) << install.next->why;
        EXPECT_NE(install.next->why.find(c.why), std::string::npos) << install.next->why;
        // The warning must be there exactly when the DLL does not serve. Matching its start, name
        // and opening bracket, tells it from other warnings that might mention the same file.
        const bool warned =
            std::any_of(install.warnings.begin(), install.warnings.end(),
                        [](const std::string& w) { return w.starts_with("dinput8.next.dll ("); });
        EXPECT_EQ(warned, !c.serves);
        const Answer answer = ComposeAnswer(report);
        // Ready in every case: a second mod that will not work does not keep the plug-in from
        // acting, so it belongs in the notes and must not change the status.
        EXPECT_EQ(answer.status, AnswerStatus::Ready) << answer.summary;
        const bool noted =
            std::any_of(answer.notes.begin(), answer.notes.end(), [](const std::string& n) {
                return n.starts_with("the other mod in dinput8.next.dll will not work: ");
            });
        EXPECT_EQ(noted, !c.serves);
    }
}

// Letter case does not count towards the distance: "fovfactor" differs from FOVFactor in four
// letters and is still matched. "SkipIntr0s" is two edits away, one letter changed and one added,
// and is matched; "Skip" lacks five letters and is not. A correct name gives null, as there is
// nothing to suggest.
TEST(NearestKnownName, CaseOrOneOrTwoLetters)
{
    const std::vector<const char*> known = {"SkipIntro", "FOVFactor"};
    const struct {
        const char* name;
        const char* nearest;
    } cases[] = {
        {"FovFactor", "FOVFactor"},  {"fovfactor", "FOVFactor"},
        {"SkipIntros", "SkipIntro"}, {"SkpIntro", "SkipIntro"},
        {"SkipIntr0s", "SkipIntro"}, {"FOVFactr", "FOVFactor"},
        {"SkipIntro", nullptr},      {"Skip", nullptr},
        {"FieldOfView", nullptr},    {"", nullptr},
    };
    for (const auto& c : cases) {
        const char* nearest = NearestKnownName(c.name, known);
        // EXPECT_STREQ accepts null pointers and treats null as equal only to null, so the cases
        // without a suggestion need no branch of their own.
        EXPECT_STREQ(nearest, c.nearest) << c.name;
    }
}

// A game whose folder the store of shared overrides lists with others relies on the value
// jointly: it is loaded, and the others are named; a game in no list is not loaded by it.
TEST(InstallDoctor, TheStoreOfSharedOverridesDecidesWhoseTheValueIs)
{
    // One tree serves all cases, since only the Wine setting changes between them.
    const test::FileTree tree;
    tree.Write("game.exe", "MZ");
    tree.Write("dinput8.dll", kOwnLoader);
    tree.Write("scripts/anyaspect.asi", kPlugin);
    // The store lists folders as text, so the test needs the folder written as the checker itself
    // writes it: absolute, and through PathText.
    const std::string folder =
        PathText(std::filesystem::absolute(tree.Path("game.exe")).parent_path());
    const std::vector<std::string> imports = {"KERNEL32.dll", "DINPUT8.dll"};
    const struct {
        const char* name;
        std::vector<std::string> listed;
        bool ours;  // no other game's install alone holds the override
        // The listed folders without the game's own. The comparison passes over letter case and a
        // closing backslash, so a list holding just this folder in lower case leaves nothing here.
        std::vector<std::string> sharedWith;
        // The folder as Wine names it in the prefix, when the checker names it otherwise (the
        // Linux build): the store lists it so.
        std::string gameFolder = "";
    } cases[] = {
        {"this folder and another", {"C:\\Games\\Other", folder}, true, {"C:\\Games\\Other"}},
        {"this folder alone, in other letter case", {AsciiLowered(folder) + "\\"}, true, {}},
        {"another folder alone", {"C:\\Games\\Other"}, false, {"C:\\Games\\Other"}},
        {"an empty list", {}, true, {}},
        {"this folder as Wine names it", {"Z:\\Games\\Game"}, true, {}, "Z:\\Games\\Game"},
        {"this folder as Wine names it, and another",
         {"C:\\Games\\Other", "z:\\games\\game"},
         true,
         {"C:\\Games\\Other"},
         "Z:\\Games\\Game"},
        {"the checker's name of the folder is not Wine's",
         {folder},
         false,
         {folder},
         "Z:\\Games\\Game"},
    };
    // A listed value that loads Wine's builtin makes nothing borrowed: Wine's own DLL is loaded.
    {
        // Kept out of the table because its outcome is the opposite: the override is listed for
        // another folder, but its value picks the builtin, so there is no loaded file that could
        // be borrowed.
        const WineSetting wine =
            StoreLists(Wine(std::nullopt, {{"dinput8", "builtin"}}), "dinput8", {"C:\\Other"});
        const InstallReport report = DiagnoseInstallation(tree.Path("game.exe"), imports, wine);
        ASSERT_EQ(report.loaders.size(), 1u);
        EXPECT_FALSE(report.loaders[0].borrowed);
        EXPECT_EQ(report.notLoadedReason, NotLoadedReason::BuiltinUnderWine) << report.notLoaded;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WineSetting wine =
            StoreLists(Wine(std::nullopt, {{"dinput8", "native,builtin"}}), "dinput8", c.listed);
        // When this is set, it replaces the checker's own name of the folder in the comparison. In
        // the last case the list holds the checker's name, and the entry is then taken for another
        // game's. Left empty, the checker's name is the one compared.
        wine.gameFolder = c.gameFolder;
        const InstallReport report = DiagnoseInstallation(tree.Path("game.exe"), imports, wine);
        ASSERT_EQ(report.loaders.size(), 1u);
        EXPECT_TRUE(report.loaders[0].loaded) << "Wine loads it either way: " << report.notLoaded;
        EXPECT_EQ(report.loaders[0].sharedWith, c.sharedWith);
        // Filled exactly when the list names folders but not this one. An empty list leaves the
        // override unclaimed, and it does not count as borrowed.
        EXPECT_EQ(report.borrowedOverride.empty(), c.ours) << report.borrowedOverride;
        // A borrowed override still works today, so it must not turn up as a reason for the
        // plug-in not being loaded; it is reported in borrowedOverride instead.
        EXPECT_EQ(report.notLoadedReason, NotLoadedReason::None) << report.notLoaded;
    }
}

}  // namespace
}  // namespace aa::check
