// Steam's settings of one app: launch options per account (keys in other cases, accounts
// without the app, a file cut short) and the compatibility tool (the app's own, the default,
// none).
#include "tools/check/steam/steam_config.h"

#include <gtest/gtest.h>

#include "tools/check/platform/steam_files_posix.h"
#include "tools/check/steam/steam_tree_for_tests.h"

namespace aa::check {
namespace {

// The nesting around the app entries in `apps`. The "friends" block comes before "Software", so
// the lookup has to pass over a sibling block first.
std::string LocalConfig(const std::string& apps)
{
    return "\"UserLocalConfigStore\"\n{\n\t\"friends\"\n\t{\n\t\t\"PersonaName\"\t\t\"deck\"\n\t}\n"
           "\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n\t\t\t\t\"apps\"\n"
           "\t\t\t\t{\n" +
           apps + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

// One app's entry. `key` is a parameter so that a test can change its case, and `options` is
// pasted in as it is, so quotes within it must come already escaped.
std::string App(const std::string& appid, const std::string& key, const std::string& options)
{
    return "\t\t\t\t\t\"" + appid +
           "\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LastPlayed\"\t\t\"1700000000\"\n" + "\t\t\t\t\t\t\"" +
           key + "\"\t\t\"" + options + "\"\n\t\t\t\t\t}\n";
}

// Each account folder stands for one outcome: options found, options under keys in other cases, no
// entry for the app, a broken file, no file, and a name that is not a number.
TEST(SteamConfig, LaunchOptionsOfEachAccount)
{
    TempSteamTree tree;
    const std::string root = tree.Path("Steam");
    // The literal puts \" into the file, and the reader has to give back a plain quote, as the
    // expected options show.
    tree.File(
        "Steam/userdata/1001/config/localconfig.vdf",
        LocalConfig(App("2310", "LaunchOptions", "WINEDLLOVERRIDES=\\\"dinput8=n,b\\\" %command%") +
                    App("70", "LaunchOptions", "-novid")));
    // Another account: keys written in other cases, other options.
    std::string other = LocalConfig(App("2310", "launchoptions", "PROTON_USE_WINED3D=1 %command%"));
    // The lengths 10 and 6 count the quotes around Software and apps, so each replacement covers
    // the whole quoted key.
    other.replace(other.find("\"Software\""), 10, "\"software\"");
    other.replace(other.find("\"apps\""), 6, "\"Apps\"");
    tree.File("Steam/userdata/20002/config/localconfig.vdf", other);
    // This account has the file but only an entry for app 70, so it is found with empty options.
    tree.File("Steam/userdata/333/config/localconfig.vdf",
              LocalConfig(App("70", "LaunchOptions", "x")));
    tree.File("Steam/userdata/4444/config/localconfig.vdf", "\"UserLocalConfigStore\"\n{\n");
    tree.Folder("Steam/userdata/55555/config");  // no localconfig.vdf: not an account here
    // Not all digits, so the name is dropped before any file in it is looked for.
    tree.Folder("Steam/userdata/ac");

    const std::vector<AccountLaunchOptions> found =
        ReadAccountLaunchOptions(RealSteamFiles(), root, "2310");
    // Ordered by account number. Text order would give 1001, 20002, 333, 4444 instead.
    const struct {
        const char* account;
        const char* options;
        std::string problem;
    } expected[] = {
        {"333", "", ""},
        {"1001", "WINEDLLOVERRIDES=\"dinput8=n,b\" %command%", ""},
        {"4444", "",
         root + "/userdata/4444/config/localconfig.vdf: line 3: the file ends before the '}' of "
                "the block opened on line 2"},
        {"20002", "PROTON_USE_WINED3D=1 %command%", ""},
    };
    // An ASSERT, because the loop below indexes `found` by the expected positions and would run
    // past the end of a shorter result.
    ASSERT_EQ(found.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(found[i].account, expected[i].account) << i;
        EXPECT_EQ(found[i].options, expected[i].options) << expected[i].account;
        EXPECT_EQ(found[i].problem, expected[i].problem) << expected[i].account;
    }
}

// Looks up app 2310 in a config.vdf made for each case; entries for app 70 must not count for it.
TEST(SteamConfig, TheCompatibilityTool)
{
    const auto config = [](const std::string& mapping) {
        return "\"InstallConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t"
               "\"Steam\"\n\t\t\t{\n\t\t\t\t\"CompatToolMapping\"\n\t\t\t\t{\n" +
               mapping + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
    };
    const auto entry = [](const std::string& appid, const std::string& name) {
        return "\t\t\t\t\t\"" + appid + "\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"name\"\t\t\"" + name +
               "\"\n\t\t\t\t\t\t\"config\"\t\t\"\"\n\t\t\t\t\t\t\"priority\"\t\t\"250\"\n" +
               "\t\t\t\t\t}\n";
    };
    // In "cut short", 40 characters reach just past the brace that opens "Software", so two blocks
    // are left unclosed and the parse fails. "no mapping" parses well and gives None, not
    // Unreadable.
    const struct {
        const char* name;
        std::string file;  // "" for no config.vdf
        CompatTool::Source source;
        const char* tool;
    } cases[] = {
        {"the app's own", config(entry("0", "proton_experimental") + entry("2310", "proton_9")),
         CompatTool::Source::App, "proton_9"},
        {"the default", config(entry("0", "proton_experimental") + entry("70", "proton_8")),
         CompatTool::Source::Default, "proton_experimental"},
        {"the app's entry empty", config(entry("2310", "") + entry("0", "GE-Proton9-20")),
         CompatTool::Source::Default, "GE-Proton9-20"},
        {"none", config(entry("70", "proton_8")), CompatTool::Source::None, ""},
        {"no mapping", "\"InstallConfigStore\" { }", CompatTool::Source::None, ""},
        {"cut short", config("").substr(0, 40), CompatTool::Source::Unreadable, ""},
        {"no file", "", CompatTool::Source::Unreadable, ""},
    };
    for (const auto& c : cases) {
        TempSteamTree tree;
        // The folder is made in each case, so "no file" lacks the file alone.
        tree.Folder("Steam/config");
        if (!c.file.empty()) {
            tree.File("Steam/config/config.vdf", c.file);
        }
        const CompatTool tool = ReadCompatTool(RealSteamFiles(), tree.Path("Steam"), "2310");
        // Compared as int so that a failure prints a number.
        EXPECT_EQ(static_cast<int>(tool.source), static_cast<int>(c.source)) << c.name;
        EXPECT_EQ(tool.name, c.tool) << c.name;
        // Checked both ways: Unreadable must explain itself, and the other sources must leave the
        // problem empty.
        EXPECT_EQ(tool.problem.empty(), c.source != CompatTool::Source::Unreadable)
            << c.name << ": " << tool.problem;
        if (c.file.empty()) {
            EXPECT_EQ(tool.problem,
                      tree.Path("Steam") + "/config/config.vdf: there is no such file")
                << c.name;
        }
    }
}

}  // namespace
}  // namespace aa::check
