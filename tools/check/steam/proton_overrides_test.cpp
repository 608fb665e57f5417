// Proton's WINEDLLOVERRIDES composed from the launch options, the compatibility tool names the
// prediction follows, and what Wine then loads from the game's folder (the checker's one
// model of Wine's overrides).
#include "tools/check/steam/proton_overrides.h"

#include <gtest/gtest.h>

#include "tools/check/model/wine_overrides.h"

namespace aa::check {
namespace {

// Spelled out here instead of taken from ProtonOwnOverrides, so that a changed entry or a changed
// order makes the tests fail.
constexpr const char* kOwn =
    "steam.exe=b;dotnetfx35.exe=b;dotnetfx35setup.exe=b;beclient.dll=b,n;beclient_x64.dll=b,n";
// The entries for a default ProtonGraphics: dxgi and vkd3d-proton on, d3d8 left out. It begins
// with ';' so that it can be put straight after kOwn.
constexpr const char* kDxvk = ";d3d11=n;d3d10core=n;d3d9=n;dxgi=n;d3d12=n;d3d12core=n";

// Runs the reader and the prediction together, from the raw launch options to the composed text.
TEST(ProtonOverrides, ComposedAsProtonComposesThem)
{
    // PROTON_USE_WINED3D=1 drops the whole graphics part, while "0" and the empty value both keep
    // it. In the last row the variable is set to nothing, so the expected text starts with a bare
    // ';', which tells it apart from the first row, where the variable is not set.
    const struct {
        const char* name;
        const char* launchOptions;
        std::string overrides;
    } cases[] = {
        {"no launch options", "", std::string(kOwn) + kDxvk},
        {"another mod's override", "WINEDLLOVERRIDES=\"winmm=n,b\" %command%",
         std::string("winmm=n,b;") + kOwn + kDxvk},
        {"wined3d", "PROTON_USE_WINED3D=1 %command%", kOwn},
        {"wined3d turned off again", "PROTON_USE_WINED3D=0 %command%", std::string(kOwn) + kDxvk},
        {"wined3d set empty", "PROTON_USE_WINED3D= %command%", std::string(kOwn) + kDxvk},
        {"options without %command% set nothing", "WINEDLLOVERRIDES=winmm=n",
         std::string(kOwn) + kDxvk},
        {"an empty value is kept", "WINEDLLOVERRIDES= %command%", std::string(";") + kOwn + kDxvk},
    };
    for (const auto& c : cases) {
        const ProtonPrediction prediction =
            PredictProton("proton_9", ReadLaunchOptions(c.launchOptions));
        // The casts let a failure print the enum's value as a plain number.
        EXPECT_EQ(static_cast<int>(prediction.tool), static_cast<int>(ProtonTool::Proton))
            << c.name;
        EXPECT_EQ(prediction.summary, "") << c.name;
        EXPECT_EQ(prediction.overrides, c.overrides) << c.name;
        // Holds for the wined3d row too: the assumption about Steam's own environment is added
        // whatever the graphics settings are.
        EXPECT_FALSE(prediction.assumed.empty()) << c.name << ": the assumptions are named";
    }
}

// One object is changed step by step, so each check builds on the settings before it. At the last
// one dxvkD3d8 is still true, which proves that wined3d suppresses even the d3d8 entry.
TEST(ProtonOverrides, GraphicsSettingsChooseTheEntries)
{
    ProtonGraphics graphics;
    graphics.dxvkDxgi = false;
    graphics.vkd3d = false;
    EXPECT_EQ(ProtonOwnOverrides(graphics), std::string(kOwn) + ";d3d11=n;d3d10core=n;d3d9=n");
    graphics.dxvkD3d8 = true;
    EXPECT_EQ(ProtonOwnOverrides(graphics),
              std::string(kOwn) + ";d3d11=n;d3d10core=n;d3d9=n;d3d8=n");
    graphics.wined3d = true;  // wined3d: no graphics entry at all
    EXPECT_EQ(ProtonOwnOverrides(graphics), kOwn);
}

// Near misses matter most here: a name that merely starts like a known one, such as "proton_63" or
// "proton_9_custom", must not be predicted. "Proton_10" shows that case is ignored, and its row
// still expects an empty summary.
TEST(ProtonOverrides, OnlyKnownProtonsArePredicted)
{
    const struct {
        const char* tool;
        ProtonTool kind;
        const char* summary;
    } cases[] = {
        {"proton_experimental", ProtonTool::Proton, ""},
        {"proton_hotfix", ProtonTool::Proton, ""},
        {"proton_8", ProtonTool::Proton, ""},
        {"proton_9", ProtonTool::Proton, ""},
        {"Proton_10", ProtonTool::Proton, ""},
        {"proton_7", ProtonTool::Unknown, "not predicted for proton_7"},
        {"proton_63", ProtonTool::Unknown, "not predicted for proton_63"},
        {"GE-Proton9-20", ProtonTool::Unknown, "not predicted for GE-Proton9-20"},
        {"proton_9_custom", ProtonTool::Unknown, "not predicted for proton_9_custom"},
        {"", ProtonTool::NotWindows, "not a Windows game"},
        {"steamlinuxruntime_sniper", ProtonTool::NotWindows, "not a Windows game"},
    };
    for (const auto& c : cases) {
        const ProtonPrediction prediction = PredictProton(c.tool, ReadLaunchOptions(""));
        EXPECT_EQ(static_cast<int>(prediction.tool), static_cast<int>(c.kind)) << c.tool;
        EXPECT_EQ(prediction.summary, c.summary) << c.tool;
        // PredictProton returns before it composes anything for the other two kinds, so empty
        // overrides must go with them exactly.
        EXPECT_EQ(prediction.overrides.empty(), c.kind != ProtonTool::Proton) << c.tool;
    }
    // A known tool is not enough: with launch options that cannot be read the summary carries the
    // reader's reason.
    EXPECT_EQ(PredictProton("proton_9", ReadLaunchOptions("A=$B %command%")).summary,
              "not predicted: the launch options hold an expansion ($ or `) in \"A=$B\"");
}

// The composed text judged by Wine's rules: which loader names Wine takes from the game's
// folder under Proton, with no registry override in the prefix.
TEST(ProtonOverrides, WhatWineLoadsFromTheGamesFolder)
{
    // Wined3d removes Proton's d3d9=n, so the launch options' d3d9=n,b decides there. With DXVK
    // on, the same name set to builtin loses: the text holds d3d9=b first and d3d9=n later, and
    // the later one is the entry expected. An empty entry means that nothing in the text names the
    // DLL, as with d3d8 by default.
    const struct {
        const char* name;
        const char* launchOptions;
        const char* dll;
        bool native;
        const char* entry;  // the entry that decided; "" for Wine's default
    } cases[] = {
        {"d3d9 with DXVK, no launch options", "", "d3d9.dll", true, "d3d9=n"},
        {"dinput8 without launch options", "", "dinput8.dll", false, ""},
        {"dinput8 from the launch options", "WINEDLLOVERRIDES=\"dinput8=n,b\" %command%",
         "dinput8.dll", true, "dinput8=n,b"},
        {"d3d9 on wined3d", "PROTON_USE_WINED3D=1 %command%", "d3d9.dll", false, ""},
        {"d3d9 on wined3d, launch options ask native",
         "PROTON_USE_WINED3D=1 WINEDLLOVERRIDES=d3d9=n,b %command%", "d3d9.dll", true, "d3d9=n,b"},
        // Proton's entry comes after the launch options' and Wine takes the last one.
        {"d3d9 builtin in the launch options, DXVK's after it", "WINEDLLOVERRIDES=d3d9=b %command%",
         "d3d9.dll", true, "d3d9=n"},
        {"d3d8 stays Wine's", "", "d3d8.dll", false, ""},
        {"winmm of another mod", "WINEDLLOVERRIDES=\"winmm=n,b\" %command%", "winmm.dll", true,
         "winmm=n,b"},
    };
    for (const auto& c : cases) {
        const ProtonPrediction prediction =
            PredictProton("proton_experimental", ReadLaunchOptions(c.launchOptions));
        WineSetting setting;
        // The registry part of the setting is left at its default, so that the composed variable
        // alone can decide.
        setting.underWine = true;
        setting.exeName = "game.exe";
        setting.variable = prediction.overrides;
        const WineJudgement judged = JudgeWineLoad(setting, c.dll);
        EXPECT_EQ(LoadsNativeFirst(judged.order), c.native) << c.name << " (" << c.dll << ")";
        EXPECT_EQ(judged.entry, c.entry) << c.name;
    }
}

}  // namespace
}  // namespace aa::check
