// One Steam app's settings gathered from a Steam folder that the test builds: two accounts with
// different launch options (and a third sharing one's), the compatibility tool, the prefix's
// user.reg, and what the Wine model then says of each loader name.
#include "tools/check/steam/steam_game.h"

#include <gtest/gtest.h>

#include "tools/check/platform/steam_files_posix.h"
#include "tools/check/steam/steam_tree_for_tests.h"

namespace aa::check {
namespace {

// A localconfig.vdf with a single app entry. `options` goes in unchanged, so its quotes must come
// escaped for the file.
std::string LocalConfig(const std::string& appid, const std::string& options)
{
    return "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{"
           "\n\t\t\t\"Steam\"\n"
           "\t\t\t{\n\t\t\t\t\"apps\"\n\t\t\t\t{\n\t\t\t\t\t\"" +
           appid + "\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LaunchOptions\"\t\t\"" + options +
           "\"\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

// Names the tool under "0" alone, so it is found as the default and not as the app's own. An empty
// `tool` reads as no tool at all.
std::string Config(const std::string& tool)
{
    return "\"InstallConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n"
           "\t\t\t{\n\t\t\t\t\"CompatToolMapping\"\n\t\t\t\t{\n\t\t\t\t\t\"0\"\n\t\t\t\t\t{\n"
           "\t\t\t\t\t\t\"name\"\t\t\"" +
           tool + "\"\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

// Makes winmm native first for game.exe alone. The override applies just because the tests pass
// "game.exe" to GatherSteamGame as the executable's name. The backslashes are doubled twice, once
// for C++ and once for the registry file's own escaping.
constexpr const char* kUserReg =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
    "#arch=win64\n\n[Software\\\\Wine\\\\AppDefaults\\\\game.exe\\\\DllOverrides] 1700000000\n"
    "#time=1da1747c66d0000\n\"winmm\"=\"native,builtin\"\n";

// Library and root are the same folder here, so Prefix() leads to
// Steam/steamapps/compatdata/2310/pfx, where the test writes user.reg. The game's folder is never
// created, since gathering the settings does not look into it.
SteamApp TheApp(const TempSteamTree& tree)
{
    SteamApp app;
    app.appid = "2310";
    app.installdir = "Quake";
    app.library = tree.Path("Steam");
    app.root = tree.Path("Steam");
    return app;
}

// Accounts 1001 and 3003 have the same options and must share one launch, although 2002 comes
// between them.
TEST(SteamGame, EachAccountsLaunchOptionsJudged)
{
    TempSteamTree tree;
    tree.File("Steam/config/config.vdf", Config("proton_experimental"));
    tree.File("Steam/userdata/1001/config/localconfig.vdf",
              LocalConfig("2310", "WINEDLLOVERRIDES=\\\"dinput8=n,b\\\" %command%"));
    tree.File("Steam/userdata/2002/config/localconfig.vdf",
              LocalConfig("2310", "PROTON_USE_WINED3D=1 %command%"));
    tree.File("Steam/userdata/3003/config/localconfig.vdf",
              LocalConfig("2310", "WINEDLLOVERRIDES=\\\"dinput8=n,b\\\" %command%"));
    tree.File("Steam/steamapps/compatdata/2310/pfx/user.reg", kUserReg);

    const SteamGameSettings game = GatherSteamGame(RealSteamFiles(), TheApp(tree), "game.exe");
    // The message is evaluated only when the check fails, that is when `problems` has a first
    // element.
    EXPECT_TRUE(game.problems.empty()) << game.problems[0];
    EXPECT_TRUE(game.prefixExists);
    EXPECT_EQ(static_cast<int>(game.tool.source), static_cast<int>(CompatTool::Source::Default));
    // An ASSERT, because the checks below index both launches.
    ASSERT_EQ(game.launches.size(), 2u);
    EXPECT_EQ(game.launches[0].accounts, (std::vector<std::string>{"1001", "3003"}));
    EXPECT_EQ(game.launches[1].accounts, std::vector<std::string>{"2002"});
    // Each reason for a native load shows up once. In launch 0 dinput8 comes from the launch
    // option and d3d9 from Proton's own overrides; launch 1 turns d3d9 off with
    // PROTON_USE_WINED3D. The registry's winmm holds for both launches, and dsound, which nothing
    // overrides, stays builtin.
    const struct {
        size_t launch;
        const char* dll;
        bool native;
    } cases[] = {
        {0, "dinput8.dll", true}, {0, "d3d9.dll", true},     {0, "winmm.dll", true},
        {0, "dsound.dll", false}, {1, "dinput8.dll", false}, {1, "d3d9.dll", false},
        {1, "winmm.dll", true},
    };
    for (const auto& c : cases) {
        const WineJudgement judged = JudgeWineLoad(game.launches[c.launch].setting.wine, c.dll);
        EXPECT_EQ(LoadsNativeFirst(judged.order), c.native)
            << "accounts of launch " << c.launch << ", " << c.dll << " (" << judged.source << ")";
    }
}

// No case has an account or a prefix, so each must still end with one launch, without accounts,
// that carries the prediction for the tool.
TEST(SteamGame, NoAccountsNoPrefixAndOtherTools)
{
    // Unknown is reached in two ways: a fork's name is read but not recognised, which is no
    // problem with a file, while a missing config.vdf is reported as one.
    const struct {
        const char* name;
        std::string config;  // "" for none
        ProtonTool tool;
        size_t problems;
    } cases[] = {
        {"a known Proton", Config("proton_9"), ProtonTool::Proton, 0},
        {"a fork", Config("GE-Proton9-20"), ProtonTool::Unknown, 0},
        {"a native game", Config(""), ProtonTool::NotWindows, 0},
        {"no config.vdf", "", ProtonTool::Unknown, 1},  // not taken for a native game
    };
    for (const auto& c : cases) {
        // A new tree for each case, so that no config.vdf is left over from the case before.
        TempSteamTree tree;
        if (!c.config.empty()) {
            tree.File("Steam/config/config.vdf", c.config);
        }
        tree.Folder("Steam/userdata");
        const SteamGameSettings game = GatherSteamGame(RealSteamFiles(), TheApp(tree), "game.exe");
        EXPECT_FALSE(game.prefixExists) << c.name;
        EXPECT_EQ(game.problems.size(), c.problems) << c.name;
        // The next checks read launches[0], so an empty list has to stop the test here.
        ASSERT_EQ(game.launches.size(), 1u) << c.name;
        EXPECT_TRUE(game.launches[0].accounts.empty()) << c.name;
        EXPECT_EQ(static_cast<int>(game.launches[0].prediction.tool), static_cast<int>(c.tool))
            << c.name;
    }
}

}  // namespace
}  // namespace aa::check
