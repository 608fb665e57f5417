// The Linux checker run as a player runs it, over a Steam tree the test builds (a home with the
// ~/.steam/steam link, a second library "on an SD card", app manifests, config.vdf with
// compatibility tools, two accounts' launch options) and small synthetic games: the list of the
// games it can adapt and its JSON, GAME by path, app id and folder name, a folder name two
// libraries share, a libraryfolders.vdf that cannot be read, two accounts with different launch
// options, a tool it does not know, a native game, usage errors, and the install refused while
// a Wine server of the game's prefix runs (the test's own `wineserver -p`).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/synthetic_pe.h"
#include "tools/check/steam/steam_tree_for_tests.h"

// POSIX leaves this declaration to the program. RunChecker and the Wine server test both copy the
// environment from it.
extern char** environ;

namespace aa::check {
namespace {

namespace fs = std::filesystem;

// A 32-bit game the plug-in knows (its entry routine) importing `dll`; with `known` false, a
// program without that code (a launcher).
std::string Game(const char* dll, bool known = true)
{
    std::vector<uint8_t> image =
        test::BuildImage(0x3000, {{0x1000, 0x2000, 0x2000, 0x1000, test::kCode}});
    const std::vector<uint8_t> entry = {0x81, 0xEC, 0x04, 0x01, 0x00, 0x00,
                                        0x8B, 0x15, 0x00, 0x00, 0x40, 0x00};
    const std::vector<uint8_t> other = {0x55, 0x8B, 0xEC, 0xC3};
    const std::vector<uint8_t>& code = known ? entry : other;
    // These bytes are the only difference between a game and a launcher here: with `known` false
    // the same image, with the same imports, must not be listed as a game.
    std::memcpy(&image[0x1000], code.data(), code.size());
    // The proxy DLL comes second, so the checker has to look past an import that is no loader
    // name.
    test::PutImports(image, {"KERNEL32.dll", dll});
    return {image.begin(), image.end()};
}

// Two paths give the blocks "0" and "1". The paths go in as they are, so they must hold no quotes
// or backslashes.
std::string LibraryFolders(const std::vector<std::string>& paths)
{
    std::string text = "\"libraryfolders\"\n{\n";
    for (size_t i = 0; i < paths.size(); ++i) {
        text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + paths[i] +
                "\"\n\t\t\"label\"\t\t\"\"\n\t}\n";
    }
    return text + "}\n";
}

std::string Manifest(const std::string& appid, const std::string& name,
                     const std::string& installdir)
{
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appid + "\"\n\t\"name\"\t\t\"" + name +
           "\"\n\t\"installdir\"\t\t\"" + installdir + "\"\n}\n";
}

// config.vdf: the default tool, and a tool per app.
std::string Config(const std::map<std::string, std::string>& tools)
{
    // Five braces are opened here and the return closes five; a level added to one must be added
    // to the other.
    std::string text =
        "\"InstallConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n"
        "\t\t\t\"Steam\"\n\t\t\t{\n\t\t\t\t\"CompatToolMapping\"\n\t\t\t\t{\n";
    // The key "0" stands for the default tool, which covers the apps without an entry of their
    // own.
    for (const auto& [appid, tool] : tools) {
        text += "\t\t\t\t\t\"" + appid + "\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"name\"\t\t\"" + tool +
                "\"\n\t\t\t\t\t\t\"config\"\t\t\"\"\n\t\t\t\t\t}\n";
    }
    return text + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

// localconfig.vdf: launch options per app (already escaped as Steam writes them).
std::string LocalConfig(const std::map<std::string, std::string>& options)
{
    // Nests five levels deep like Config. Each line is written verbatim between quotes, so a quote
    // within it must arrive with its backslash.
    std::string text =
        "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{"
        "\n\t\t\t\"Steam\"\n\t\t\t{\n\t\t\t\t\"apps\"\n\t\t\t\t{\n";
    for (const auto& [appid, line] : options) {
        text += "\t\t\t\t\t\"" + appid + "\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LaunchOptions\"\t\t\"" +
                line + "\"\n\t\t\t\t\t}\n";
    }
    return text + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

// A registry with a header and no keys: the prefix exists but sets no DLL override, so overrides
// in the tests come from launch options, the environment or the tool.
constexpr const char* kUserReg =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
    "#arch=win32\n";

// The Steam tree of every case.
//   100 "Dinput Game": game.exe importing dinput8; account 2002 sets dinput8=b.
//   200 "D3D9 Game" on the SD card: a launcher at the top, the game in bin\.
//   300 "Fork Game": a Proton fork; 400 "Native Game": Steam's Linux runtime.
//   500 "Soundtrack": no executable. 600 and 601: two libraries' "Twin".
class SteamTree {
public:
    // With `readableLibraries` false only the library list is damaged; the SD card and its games
    // are still written, so a test can tell "not known" from "not there".
    SteamTree(bool readableLibraries = true)
    {
        const std::string root = "home/.local/share/Steam";
        tree_.Link("home/.steam/steam", root);
        // The cut leaves an unclosed quote: 38 characters stand before the first path, and the
        // path is longer than the 22 that remain of the 60.
        tree_.File(root + "/steamapps/libraryfolders.vdf",
                   readableLibraries
                       ? LibraryFolders({tree_.Path(root), tree_.Path("sdcard")})
                       : LibraryFolders({tree_.Path(root), tree_.Path("sdcard")}).substr(0, 60));
        tree_.File("sdcard/libraryfolder.vdf", "\"libraryfolder\"\n{\n}\n");
        App(root, "100", "Dinput Game", "DinputGame", {{"game.exe", Game("dinput8.dll")}});
        // Both programs import d3d9.dll, so the import cannot tell them apart; the checker must
        // choose bin/game.exe by its code.
        App("sdcard", "200", "D3D9 Game", "D3D9Game",
            {{"launcher.exe", Game("d3d9.dll", false)}, {"bin/game.exe", Game("d3d9.dll")}});
        App(root, "300", "Fork Game", "ForkGame", {{"fork.exe", Game("dinput8.dll")}});
        App(root, "400", "Native Game", "NativeGame", {{"native.exe", Game("dinput8.dll")}});
        App(root, "500", "Soundtrack", "Soundtrack", {{"track.txt", "music"}});
        // 600 and 601 share the folder name "Twin" in different libraries, so the name is
        // ambiguous while each app id is not.
        App(root, "600", "Twin", "Twin", {{"twin.exe", Game("dinput8.dll")}});
        App("sdcard", "601", "Twin Again", "Twin", {{"twin.exe", Game("dinput8.dll")}});
        // 100, 200, 600 and 601 have no entry of their own and so fall under proton_9.
        tree_.File(root + "/config/config.vdf", Config({{"0", "proton_9"},
                                                        {"300", "GE-Proton9-20"},
                                                        {"400", "steamlinuxruntime_sniper"}}));
        // Account 1001 has no entry for 100 but the same line as account 2002 for 200. So 100 has
        // to be judged once for each account, and 200 once for both.
        tree_.File(root + "/userdata/1001/config/localconfig.vdf",
                   LocalConfig({{"200", "PROTON_LOG=1 %command%"}}));
        // The literal's escapes put \" into the file, which reads back as
        // WINEDLLOVERRIDES="dinput8=b" %command% -w.
        tree_.File(root + "/userdata/2002/config/localconfig.vdf",
                   LocalConfig({{"100", "WINEDLLOVERRIDES=\\\"dinput8=b\\\" %command% -w"},
                                {"200", "PROTON_LOG=1 %command%"}}));
    }

    std::string Path(const std::string& relative) const { return tree_.Path(relative); }
    std::string Home() const { return tree_.Path("home"); }
    // This path and the one in Prefix100 repeat the layout that App writes; change them together.
    std::string Game100() const
    {
        return Path("home/.local/share/Steam/steamapps/common/DinputGame/game.exe");
    }
    std::string Prefix100() const
    {
        return Path("home/.local/share/Steam/steamapps/compatdata/100/pfx");
    }
    void File(const std::string& relative, const std::string& text) const
    {
        tree_.File(relative, text);
    }

private:
    void App(const std::string& library, const std::string& appid, const std::string& name,
             const std::string& installdir,
             const std::vector<std::pair<std::string, std::string>>& files)
    {
        tree_.File(library + "/steamapps/appmanifest_" + appid + ".acf",
                   Manifest(appid, name, installdir));
        for (const auto& [file, bytes] : files) {
            tree_.File(library + "/steamapps/common/" + installdir + "/" + file, bytes);
        }
        // Written for every app, the native game and the soundtrack included, so a missing prefix
        // is not what sets those two apart.
        tree_.File(library + "/steamapps/compatdata/" + appid + "/pfx/user.reg", kUserReg);
    }

    TempSteamTree tree_;
};

struct Ran {
    // Stays -1 when the checker cannot be started or is ended by a signal, a value that no exit
    // status equals.
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened gives an empty text, so a failed run shows as missing output.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The checker with `args`, HOME at `home`, WINEPREFIX and WINEDLLOVERRIDES as given (absent
// when empty), every other variable of this process kept.
Ran RunChecker(const std::string& home, const std::vector<std::string>& args,
               const std::vector<std::string>& extra = {})
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // rfind with position 0 is a starts-with test. STEAM_COMPAT has no "=", so every variable
        // that begins with it is dropped as well; otherwise a test run started from within Steam
        // could change the answers.
        if (text.rfind("HOME=", 0) != 0 && text.rfind("WINEPREFIX=", 0) != 0 &&
            text.rfind("WINEDLLOVERRIDES=", 0) != 0 && text.rfind("STEAM_COMPAT", 0) != 0) {
            env.push_back(text);
        }
    }
    env.push_back("HOME=" + home);
    // Added after the filter, so a WINEPREFIX or WINEDLLOVERRIDES given here is the only one of
    // its name in the environment.
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<std::string> argv = {ANYASPECT_CHECK_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // These hold pointers into the strings of `argv` and `env`. Both vectors must be complete by
    // now, as growing one later could move its strings and leave the pointers dangling.
    std::vector<char*> argp, envp;
    for (std::string& arg : argv) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // Both files lie one level above `home` and are truncated by each run. They are therefore read
    // back before returning, and two runs on one tree must not overlap.
    const std::string outPath = home + "/../stdout.txt", errPath = home + "/../stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // With /dev/null as input a read ends at once, so the checker cannot hang on a prompt or take
    // the terminal's input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    Ran ran;
    pid_t pid = 0;
    // Returns an error number rather than setting errno, with 0 for success. The path is used as
    // given, without a search in PATH.
    if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            ran.status = WEXITSTATUS(status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    ran.out = ReadAll(outPath);
    ran.err = ReadAll(errPath);
    return ran;
}

// Goes into the failure messages, so that a failed check shows the whole run and not just the text
// that was missing.
std::string Shown(const Ran& ran)
{
    return "status " + std::to_string(ran.status) + "\n--- stdout\n" + ran.out + "--- stderr\n" +
           ran.err;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The first line of the text.
std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// Runs the checker with no argument, which lists the games. The table holds texts that must appear
// and, with `present` false, texts that must not: the app without an executable and the launcher
// that lies above its game.
TEST(LinuxChecker, TheListOfTheGamesItCanAdapt)
{
    const SteamTree tree;
    const Ran ran = RunChecker(tree.Home(), {});
    // An assertion, not an expectation: after a failed run each row below would fail too and bury
    // the cause.
    ASSERT_EQ(ran.status, 0) << Shown(ran);
    const struct {
        const char* name;
        std::string part;
        bool present;
    } cases[] = {
        {"the game in its folder", "100  Dinput Game  (" + tree.Game100() + ")", true},
        {"the game one folder down on the SD card",
         "200  D3D9 Game  (" + tree.Path("sdcard/steamapps/common/D3D9Game/bin/game.exe") + ")",
         true},
        {"the fork's game", "300  Fork Game", true},
        {"the native game", "400  Native Game", true},
        {"both twins", "600  Twin", true},
        {"both twins", "601  Twin Again", true},
        {"no app without a game", "Soundtrack", false},
        {"not the launcher", "launcher.exe", false},
        {"the install is what to type next", "    install  ./anyaspect-check --install 100", true},
        {"the not-a-Windows-game answer", "    answer   not loaded: not a Windows game to Steam",
         true},
        {"the unknown tool not predicted", "    answer   not predicted for GE-Proton9-20", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Has(ran.out, c.part), c.present) << c.name << ": expected \"" << c.part << "\" "
                                                   << (c.present ? "in" : "not in") << " the list\n"
                                                   << Shown(ran);
    }
}

TEST(LinuxChecker, TheListAsJson)
{
    const SteamTree tree;
    const Ran ran = RunChecker(tree.Home(), {"--json"});
    ASSERT_EQ(ran.status, 0) << Shown(ran);
    const std::vector<std::string> parts = {
        "{\n  \"games\": [\n    {\n      \"appid\": \"100\",\n      \"name\": \"Dinput Game\",\n"
        "      \"exe\": \"" +
            tree.Game100() + "\",\n      \"answer\": {\n        \"status\": \"not-loaded\",",
        "\"appid\": \"200\"",
        "\"appid\": \"601\"",
        "\"actions\": [",
        "\"notes\": [",
    };
    // Checks fragments rather than the whole document, so fields can be added between them; only
    // the start of the first game is pinned field by field.
    for (const std::string& part : parts) {
        EXPECT_TRUE(Has(ran.out, part)) << "expected in the JSON: " << part << "\n" << Shown(ran);
    }
    EXPECT_FALSE(Has(ran.out, "Soundtrack")) << Shown(ran);
    // The last four characters are "]", a newline, "}" and a newline: the games array is closed
    // last and nothing follows the object.
    EXPECT_EQ(ran.out.substr(ran.out.size() - 4), "]\n}\n") << Shown(ran);
}

// The report by path is the yardstick: app id, folder name and folder name in other letter case
// must give the same status and the same output, byte for byte.
TEST(LinuxChecker, GameByPathAppIdOrFolderName)
{
    const SteamTree tree;
    const Ran byPath = RunChecker(tree.Home(), {tree.Game100()});
    ASSERT_EQ(byPath.status, 1) << "by path: " << Shown(byPath);
    ASSERT_TRUE(Has(byPath.out, "anyaspect-check ")) << Shown(byPath);
    for (const char* argument : {"100", "DinputGame", "dinputgame"}) {
        const Ran ran = RunChecker(tree.Home(), {argument});
        EXPECT_EQ(ran.status, byPath.status) << argument << ": " << Shown(ran);
        EXPECT_EQ(ran.out, byPath.out) << argument << ": the same report as by its path";
    }
    // A name that matches nothing ends with 6, and the message must quote the argument.
    const Ran unknown = RunChecker(tree.Home(), {"NoSuchGame"});
    EXPECT_EQ(unknown.status, 6) << Shown(unknown);
    EXPECT_TRUE(Has(unknown.err, "\"NoSuchGame\"")) << Shown(unknown);
}

// The message has to offer both app ids, since the folder name alone cannot choose between them.
TEST(LinuxChecker, AFolderNameTwoLibrariesShareAsksForTheAppId)
{
    const SteamTree tree;
    const Ran ran = RunChecker(tree.Home(), {"Twin"});
    EXPECT_EQ(ran.status, 6) << Shown(ran);
    for (const char* part : {"more than one game is named \"Twin\"", " 600 (", " 601 ("}) {
        EXPECT_TRUE(Has(ran.err, part)) << "expected \"" << part << "\"\n" << Shown(ran);
    }
    // The same ambiguity ends with 5 under --install, not with the 6 of a plain check; the
    // lower-case "twin" shows that case is ignored here too.
    const Ran install = RunChecker(tree.Home(), {"--install", "twin"});
    EXPECT_EQ(install.status, 5) << Shown(install);
}

TEST(LinuxChecker, AnUnreadableLibraryListIsNamedWithItsLine)
{
    const SteamTree tree(false);
    const Ran ran = RunChecker(tree.Home(), {});
    EXPECT_EQ(ran.status, 0) << Shown(ran);
    // Stops before the line number, so the test asks for some line to be named without fixing
    // which.
    const std::string file =
        tree.Path("home/.local/share/Steam/steamapps/libraryfolders.vdf") + ": line ";
    EXPECT_TRUE(Has(ran.err, file)) << "expected \"" << file << "\"\n" << Shown(ran);
    // The Steam folder itself is still a library: its games are listed.
    EXPECT_TRUE(Has(ran.out, "100  Dinput Game")) << Shown(ran);
    EXPECT_FALSE(Has(ran.out, "200  D3D9 Game")) << "the SD card is not known: " << Shown(ran);
}

// Game 100 has no options under one account and dinput8=b under the other, so the report needs an
// answer for each, and the advice must name the account it is for.
TEST(LinuxChecker, TwoAccountsWithDifferentLaunchOptions)
{
    const SteamTree tree;
    const Ran ran = RunChecker(tree.Home(), {"100"});
    EXPECT_EQ(ran.status, 1) << "partial: the synthetic game has its entry routine only\n"
                             << Shown(ran);
    // The suggested line changes b to n,b for dinput8 and keeps the rest of the player's line,
    // including the trailing -w.
    const std::string merged = "WINEDLLOVERRIDES=\"dinput8=n,b\" %command% -w";
    const std::vector<std::string> parts = {
        "launch   Steam account 1001: no launch options\nanswer   not loaded",
        "launch   Steam account 2002: launch options `WINEDLLOVERRIDES=\"dinput8=b\" %command% "
        "-w`\nanswer   not loaded",
        "the launch options set dinput8=b in WINEDLLOVERRIDES, which Wine reads before the "
        "prefix's registry: no override there can win; set the launch options to   " +
            merged,
        "judged for proton_9, prefix " + tree.Prefix100() +
            ", with WINEDLLOVERRIDES=\"dinput8=b;steam.exe=b",
        "note     for the Steam account 2002; other accounts have other launch options",
        "note     assumed: DXVK on",
    };
    for (const std::string& part : parts) {
        EXPECT_TRUE(Has(ran.out, part)) << "expected \"" << part << "\"\n" << Shown(ran);
    }
    // In the JSON the quotes within the launch options are escaped, so the text looked for holds
    // \" where the plain report has a bare quote.
    const Ran json = RunChecker(tree.Home(), {"--json", "100"});
    EXPECT_EQ(json.status, 1) << Shown(json);
    for (const std::string& part :
         {std::string("\"launches\": [\n    {\n      \"accounts\": [\"1001\"],\n"
                      "      \"launchOptions\": \"\",\n      \"answer\": {"),
          std::string("\"accounts\": [\"2002\"],\n      \"launchOptions\": "
                      "\"WINEDLLOVERRIDES=\\\"dinput8=b\\\" %command% -w\",")}) {
        EXPECT_TRUE(Has(json.out, part)) << "expected in the JSON: " << part << "\n" << Shown(json);
    }
}

// Both accounts have the same line for game 200, so one note must name them together. The override
// list is checked in two pieces, its beginning and "d3d9=n", which leaves what stands between them
// open.
TEST(LinuxChecker, ProtonWithDxvkLoadsD3d9WithNoLaunchOption)
{
    const SteamTree tree;
    const Ran ran = RunChecker(tree.Home(), {"200"});
    EXPECT_TRUE(Has(ran.out, "note     for the Steam accounts 1001, 2002\n")) << Shown(ran);
    EXPECT_TRUE(Has(ran.out, ", with WINEDLLOVERRIDES=\"steam.exe=b;")) << Shown(ran);
    EXPECT_TRUE(Has(ran.out, "d3d9=n")) << Shown(ran);
}

TEST(LinuxChecker, AToolItDoesNotKnowAndANativeGame)
{
    const SteamTree tree;
    // For an unknown tool the answer must admit that it is no prediction, yet still give what the
    // launch options alone lead to and a line to set. Only the beginning of that reason is
    // checked.
    const Ran fork = RunChecker(tree.Home(), {"300"});
    EXPECT_TRUE(Has(FirstLine(fork.out),
                    "answer   not predicted for GE-Proton9-20 (with the launch options' own "
                    "overrides alone: not loaded: "))
        << Shown(fork);
    EXPECT_TRUE(Has(fork.out,
                    "set the launch options to   WINEDLLOVERRIDES=\"dinput8=n,b\" "
                    "%command%"))
        << Shown(fork);
    // Compared as a whole line, unlike the fork's, because this answer holds nothing that varies
    // with the tree.
    const Ran native = RunChecker(tree.Home(), {"400"});
    EXPECT_EQ(FirstLine(native.out),
              "answer   not loaded: not a Windows game to Steam: it starts the game with no "
              "compatibility tool, and AnyAspect works in Windows games only")
        << Shown(native);
    // --install must refuse the native game as well, and say that nothing was written.
    const Ran install = RunChecker(tree.Home(), {"--install", "400"});
    EXPECT_EQ(install.status, 5) << Shown(install);
    EXPECT_TRUE(Has(install.out, "nothing was written")) << Shown(install);
}

// Conflicting or incomplete arguments end with 6, whereas --running ends with 3, because that
// option belongs to the Windows build. The rows name a game that exists, where they name one, so
// an unknown game cannot be the reason for the status.
TEST(LinuxChecker, UsageErrors)
{
    const SteamTree tree;
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"--json with --install", {"--json", "--install", "100"}, 6},
        {"--json with --uninstall", {"--json", "--uninstall", "100"}, 6},
        {"--strict with --install", {"--strict", "--install", "100"}, 6},
        {"--install with --uninstall", {"--install", "--uninstall", "100"}, 6},
        {"--uninstall with no game", {"--uninstall"}, 6},
        {"--prefix with no folder", {"--prefix"}, 6},
        {"two games", {"100", "200"}, 6},
        {"--running", {"--running"}, 3},
        {"--help", {"--help"}, 0},
    };
    for (const auto& c : cases) {
        const Ran ran = RunChecker(tree.Home(), c.args);
        EXPECT_EQ(ran.status, c.status) << c.name << "\n" << Shown(ran);
    }
    // The SD card folder serves as HOME here: it holds a library but no .steam link, so no Steam
    // folder can be found from it.
    const Ran noSteam = RunChecker(tree.Path("sdcard"), {});
    EXPECT_EQ(noSteam.status, 6) << "no Steam under HOME\n" << Shown(noSteam);
    // The arguments were fine in this case, so the usage text must not be printed.
    EXPECT_EQ(noSteam.err.find("usage:"), std::string::npos) << "no Steam: one line\n"
                                                             << Shown(noSteam);
    EXPECT_TRUE(Has(noSteam.err, "no Steam folder under " + tree.Path("sdcard"))) << Shown(noSteam);
    const Ran help = RunChecker(tree.Home(), {"--help"});
    EXPECT_TRUE(Has(help.out, "--prefix DIR")) << Shown(help);
    const Ran running = RunChecker(tree.Home(), {"--running"});
    EXPECT_TRUE(Has(running.err, "run the Windows build")) << Shown(running);
}

TEST(LinuxChecker, OutsideSteamThePrefixAndTheEnvironment)
{
    const SteamTree tree;
    // Lies in no library, so there is no app id, tool or launch option to go by; the prefix and
    // the overrides have to come from the command line or the environment.
    tree.File("games/Other/game.exe", Game("dinput8.dll"));
    tree.File("prefix/user.reg", kUserReg);
    const std::string game = tree.Path("games/Other/game.exe");
    // RunChecker drops an inherited WINEPREFIX, so the prefix in the report can come only from
    // --prefix.
    const Ran byOption = RunChecker(tree.Home(), {"--prefix", tree.Path("prefix"), game},
                                    {"WINEDLLOVERRIDES=winmm=n,b"});
    EXPECT_TRUE(Has(byOption.out, "judged under Wine Wine, prefix " + tree.Path("prefix") +
                                      ", with WINEDLLOVERRIDES=\"winmm=n,b\""))
        << Shown(byOption);
    // The reverse case: the prefix comes from the variable, and since no overrides are passed the
    // report must say that there are none.
    const Ran byVariable = RunChecker(tree.Home(), {game}, {"WINEPREFIX=" + tree.Path("prefix")});
    EXPECT_TRUE(Has(byVariable.out, "judged under Wine Wine, prefix " + tree.Path("prefix") +
                                        ", with no WINEDLLOVERRIDES"))
        << Shown(byVariable);
}

TEST(LinuxChecker, TheInstallIsRefusedWhileTheGamesPrefixRuns)
{
    const SteamTree tree;
    const std::string folder = tree.Path("home/.local/share/Steam/steamapps/common/DinputGame");
    // Collects paths, not contents: it would notice a file added, removed or renamed in the game's
    // folder, but not one rewritten in place.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            names.push_back(entry.path().string());
        }
        return names;
    };
    // Taken before the server starts, as is the copy of user.reg, so both show the state before
    // either command ran.
    const std::vector<std::string> before = listing();
    const std::string userReg = ReadAll(tree.Prefix100() + "/user.reg");
    const std::string prefixVariable = "WINEPREFIX=" + tree.Prefix100();
    std::vector<std::string> env = {prefixVariable, "WINEDEBUG=-all"};
    // An inherited WINEPREFIX is left out, or the server could start in, and later be killed in,
    // the prefix of whoever runs the tests.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "WINEPREFIX=", 11) != 0) {
            env.push_back(*entry);
        }
    }
    // Returns the raw wait status: 0 means a normal exit with code 0, and -1 remains when the
    // program could not be started. posix_spawnp looks for it in PATH.
    const auto wineserver = [&](const char* option) {
        std::vector<char*> argp = {const_cast<char*>("wineserver"), const_cast<char*>(option),
                                   nullptr};
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        pid_t pid = 0;
        int status = -1;
        if (posix_spawnp(&pid, "wineserver", nullptr, nullptr, argp.data(), envp.data()) == 0) {
            waitpid(pid, &status, 0);
        }
        return status;
    };
    // The option -p keeps the server running without any client, so the prefix counts as in use
    // although no game was started. A fatal assertion is fine here because nothing needs stopping
    // yet.
    ASSERT_EQ(wineserver("-p"), 0) << "wineserver -p in " << tree.Prefix100();
    // Between here and the stop below, results are only stored. A fatal assertion in between would
    // return early and leave the server running.
    const Ran install = RunChecker(tree.Home(), {"--install", "100"});
    const Ran uninstall = RunChecker(tree.Home(), {"--uninstall", "DinputGame"});
    // Read before the server stops: Wine writes the prefix's registry back as it ends.
    const std::string userRegAfter = ReadAll(tree.Prefix100() + "/user.reg");
    wineserver("-k");
    // The kill does not wait for the end; this does, so the server is gone before the tree goes
    // out of scope.
    wineserver("-w");
    EXPECT_EQ(install.status, 5) << Shown(install);
    EXPECT_TRUE(Has(install.out,
                    "not installed, nothing was changed: a program of the Wine "
                    "prefix " +
                        tree.Prefix100() + " runs ("))
        << Shown(install);
    EXPECT_TRUE(Has(install.out, "): close the game, then run this again\n")) << Shown(install);
    EXPECT_EQ(uninstall.status, 5) << Shown(uninstall);
    EXPECT_TRUE(Has(uninstall.out, "not uninstalled, nothing was changed")) << Shown(uninstall);
    EXPECT_EQ(listing(), before) << "the game's folder changed";
    EXPECT_EQ(userRegAfter, userReg) << "user.reg changed";
}

}  // namespace
}  // namespace aa::check
