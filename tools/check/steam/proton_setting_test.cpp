// A Steam game's overrides judged as under Wine: Proton's composed variable over the prefix's
// user.reg, whose registry overrides count only where the variable says nothing.
#include "tools/check/steam/proton_setting.h"

#include <gtest/gtest.h>

namespace aa::check {
namespace {

// The text after C++ unescaping has doubled backslashes in its key names, as Wine writes them. The
// key says Game.exe while the tests ask for game.exe, so the rows also need a match that ignores
// case. The d3d9 entry is builtin, the opposite of Proton's d3d9=n, so that the result shows which
// of the two won.
constexpr std::string_view kUserReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Wine\\\\AppDefaults\\\\Game.exe\\\\DllOverrides] 1700000000\n"
    "#time=1da1747c66d0000\n"
    "\"dinput8\"=\"native,builtin\"\n"
    "\"d3d9\"=\"builtin\"\n"
    "\n"
    "[Software\\\\Wine\\\\DllOverrides] 1700000000\n"
    "#time=1da1747c66d0000\n"
    "\"winmm\"=\"native,builtin\"\n";

// Checks the source as well as the load order, since two sources could agree on the order by
// chance.
TEST(ProtonSetting, TheVariableFirstThenThePrefixsRegistry)
{
    // For d3d9 by default, Proton's d3d9=n in the variable beats the registry's builtin. On
    // wined3d the variable has no d3d9 entry, so the game's registry key decides and the DLL is
    // builtin.
    const struct {
        const char* name;
        const char* launchOptions;
        const char* dll;
        bool native;
        std::string source;
    } cases[] = {
        {"the game's registry override", "", "dinput8.dll", true,
         "HKCU\\Software\\Wine\\AppDefaults\\game.exe\\DllOverrides"},
        {"the launch options over the registry", "WINEDLLOVERRIDES=dinput8=b %command%",
         "dinput8.dll", false, "WINEDLLOVERRIDES"},
        {"Proton's d3d9 over the registry", "", "d3d9.dll", true, "WINEDLLOVERRIDES"},
        {"the registry's d3d9 on wined3d", "PROTON_USE_WINED3D=1 %command%", "d3d9.dll", false,
         "HKCU\\Software\\Wine\\AppDefaults\\game.exe\\DllOverrides"},
        {"the prefix-wide key", "", "winmm.dll", true, "HKCU\\Software\\Wine\\DllOverrides"},
        {"nothing at all", "", "version.dll", false, "Wine's default"},
    };
    for (const auto& c : cases) {
        const ProtonPrediction prediction =
            PredictProton("proton_9", ReadLaunchOptions(c.launchOptions));
        const ProtonSetting setting = ProtonWineSetting(
            prediction, kUserReg, "/steam/steamapps/compatdata/2310/pfx", "game.exe");
        EXPECT_EQ(setting.userRegProblem, "") << c.name;
        const WineJudgement judged = JudgeWineLoad(setting.wine, c.dll);
        EXPECT_EQ(LoadsNativeFirst(judged.order), c.native) << c.name;
        EXPECT_EQ(judged.source, c.source) << c.name;
    }
}

// An empty text stands for a prefix not made yet and is no problem; a text with a wrong first line
// is reported, yet yields no registry overrides either.
TEST(ProtonSetting, APrefixWithoutUserRegOrWithABrokenOne)
{
    const ProtonPrediction prediction = PredictProton("proton_9", ReadLaunchOptions(""));
    const ProtonSetting none = ProtonWineSetting(prediction, "", "/pfx", "game.exe");
    EXPECT_EQ(none.userRegProblem, "");
    EXPECT_TRUE(none.wine.app.empty());
    // ASSERT stops the test here, because the next line dereferences the optional.
    ASSERT_TRUE(none.wine.variable.has_value());
    EXPECT_EQ(*none.wine.variable, prediction.overrides);
    const ProtonSetting broken = ProtonWineSetting(prediction, "garbage\n", "/pfx", "game.exe");
    EXPECT_EQ(broken.userRegProblem, "line 1 is not \"WINE REGISTRY Version 2\"");
    EXPECT_TRUE(broken.wine.app.empty());
}

}  // namespace
}  // namespace aa::check
