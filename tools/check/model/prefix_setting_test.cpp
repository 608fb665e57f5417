// A prefix's overrides read from its user.reg as the registry gives them to the checker under
// Wine: the game's AppDefaults key, the prefix-wide key, the store of shared overrides, and the
// variable the game starts with; a prefix with no user.reg yet, and one that is not Wine's.
#include "tools/check/model/prefix_setting.h"

#include <gtest/gtest.h>

namespace aa::check {
namespace {

constexpr std::string_view kUserReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Software\\\\AnyAspect\\\\Overrides\\\\game.exe] 1700000000\n"
    "\"dinput8\"=str(7):\"Z:\\\\games\\\\a\\0Z:\\\\games\\\\b\\0\"\n"
    "\"dinput8.before\"=\"builtin\"\n"
    "\n"
    "[Software\\\\Wine\\\\AppDefaults\\\\game.exe\\\\DllOverrides] 1700000000\n"
    "\"dinput8\"=\"native,builtin\"\n"
    "\n"
    "[Software\\\\Wine\\\\DllOverrides] 1700000000\n"
    "\"WinMM\"=\"n,b\"\n";

TEST(PrefixSetting, TheUserRegAsTheRegistryGivesIt)
{
    const PrefixSetting read =
        PrefixWineSetting(kUserReg, "/home/p/.wine", "game.exe", "d3d9=n", "wine-8.0");
    EXPECT_EQ(read.userRegProblem, "");
    const WineSetting& wine = read.wine;
    EXPECT_TRUE(wine.underWine);
    EXPECT_EQ(wine.version, "wine-8.0");
    EXPECT_EQ(wine.prefix, "/home/p/.wine");
    EXPECT_EQ(wine.variable.value_or("(none)"), "d3d9=n");
    EXPECT_EQ(wine.app, (std::map<std::string, std::string>{{"dinput8", "native,builtin"}}));
    EXPECT_EQ(wine.prefixWide, (std::map<std::string, std::string>{{"winmm", "n,b"}}));
    ASSERT_EQ(wine.store.count("dinput8"), 1u) << "store entries: " << wine.store.size();
    const SharedOverride& stored = wine.store.at("dinput8");
    EXPECT_EQ(stored.folders, (std::vector<std::string>{"Z:\\games\\a", "Z:\\games\\b"}));
    EXPECT_EQ(stored.before.value_or("(none)"), "builtin");
    EXPECT_EQ(wine.store.size(), 1u) << "a loader name the store does not hold is absent";
    EXPECT_EQ(JudgeWineLoad(wine, "dinput8.dll").order, WineLoadOrder::NativeBuiltin);
}

TEST(PrefixSetting, NoUserRegYetOrNotWines)
{
    const PrefixSetting none = PrefixWineSetting("", "/p", "game.exe", std::nullopt, "Wine");
    EXPECT_EQ(none.userRegProblem, "");
    EXPECT_TRUE(none.wine.underWine);
    EXPECT_FALSE(none.wine.variable.has_value());
    EXPECT_TRUE(none.wine.app.empty() && none.wine.prefixWide.empty() && none.wine.store.empty());

    const PrefixSetting other = PrefixWineSetting("REGEDIT4\n[HKEY_CURRENT_USER]\n", "/p",
                                                  "game.exe", std::nullopt, "Wine");
    EXPECT_NE(other.userRegProblem, "") << "a file that is not Wine's registry text";
}

}  // namespace
}  // namespace aa::check
