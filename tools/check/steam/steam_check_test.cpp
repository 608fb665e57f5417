// The loader names Wine loads from a Steam game's folder with no registry override: those that
// the composed WINEDLLOVERRIDES alone makes native first, by the Wine model's judgement (Proton's
// d3d9=n with DXVK, a launch option's own entry), and none without Wine.
#include "tools/check/steam/steam_check.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tools/check/text/list_text.h"

namespace aa::check {
namespace {

TEST(SteamCheck, NamesLoadedWithoutAnOverride)
{
    const struct {
        const char* name;
        bool underWine;
        std::optional<std::string> variable;
        std::vector<std::string> names;
    } cases[] = {
        {"Proton with DXVK", true, "steam.exe=b;d3d11=n;d3d10core=n;d3d9=n;dxgi=n", {"d3d9"}},
        {"wined3d", true, "steam.exe=b;dotnetfx35.exe=b", {}},
        {"a launch option's own entry",
         true,
         "dinput8,winmm=n,b;steam.exe=b;d3d9=n",
         {"dinput8", "winmm", "d3d9"}},
        {"builtin first is no native load", true, "dsound=b,n;d3d8=n", {"d3d8"}},
        {"no variable", true, std::nullopt, {}},
        {"no Wine", false, "d3d9=n", {}},
    };
    for (const auto& c : cases) {
        WineSetting wine;
        wine.underWine = c.underWine;
        wine.variable = c.variable;
        wine.exeName = "game.exe";
        wine.app["dsound"] = "native";  // the registry never counts here
        const std::vector<std::string> names = NamesLoadedWithoutOverride(wine);
        std::vector<std::string> sortedNames = names, expected = c.names;
        std::sort(sortedNames.begin(), sortedNames.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sortedNames, expected)
            << c.name << ": got " << ListText(names, "") << ", expected " << ListText(c.names, "");
    }
}

}  // namespace
}  // namespace aa::check
