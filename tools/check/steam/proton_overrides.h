// The DLL overrides that Valve's Proton gives a game, as its launch script composes
// WINEDLLOVERRIDES in the releases the checker knows (Proton 8.0, 9.0, 10.0, Experimental and
// Hotfix): the launch options' own WINEDLLOVERRIDES (when they set it), then after a ';'
// Proton's entries: steam.exe=b;dotnetfx35.exe=b;dotnetfx35setup.exe=b;beclient.dll=b,n;
// beclient_x64.dll=b,n, and unless the game runs on wined3d the graphics DLLs of DXVK
// (d3d11, d3d10core, d3d9, and dxgi when DXVK's dxgi is in use) and of vkd3d-proton (d3d12,
// d3d12core), each "n"; d3d8 is "n" only when the game's compatibility settings ask for DXVK's.
// Wine then reads the composed text as its rules say (wine_overrides.h): the last entry of a
// name wins, so Proton's own entries override the launch options' for the same name.
// Steam passes the per-game compatibility settings at launch and keeps most of them in no file
// the checker reads: what is not in the launch options is an assumption, and the prediction
// names each one. A tool the checker does not know is not predicted. Platform-neutral.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/check/steam/launch_options.h"

namespace aa::check {

enum class ProtonTool : unsigned char {
    Proton,      // one of Valve's Proton releases that the composition follows
    NotWindows,  // no compatibility tool, or Steam's Linux runtime: a native Linux game
    Unknown,     // a fork, a custom build, an older release
};

// What a compatibility tool name from Steam's config.vdf ("proton_9", "GE-Proton9-20", "")
// is to the checker. The known names are Steam's for Proton 8.0 ("proton_8"), 9.0
// ("proton_9"), 10.0 ("proton_10"), Experimental ("proton_experimental") and Hotfix
// ("proton_hotfix"); "steamlinuxruntime..." names and the empty name are no Windows tool.
ProtonTool ClassifyCompatTool(std::string_view name);

// The per-game compatibility settings that Steam does not write where the checker reads.
struct ProtonGraphics {
    bool wined3d = false;   // set by PROTON_USE_WINED3D in the launch options, else assumed off
    bool dxvkDxgi = true;   // DXVK's dxgi (Proton's default)
    bool vkd3d = true;      // vkd3d-proton for d3d12 (Proton's default)
    bool dxvkD3d8 = false;  // DXVK's d3d8 (only when the game's settings ask for it)
};

struct ProtonPrediction {
    ProtonTool tool = ProtonTool::Unknown;
    std::string toolName;
    std::string overrides;  // WINEDLLOVERRIDES as Proton composes it (Proton only)
    ProtonGraphics graphics;
    std::vector<std::string> assumed;  // each assumption, in words
    std::string summary;  // "" when predicted; "not predicted for GE-Proton9-20", "not a
                          // Windows game", or why the launch options are unclear
};

// Proton's own entries after the launch options' value, for these graphics settings.
std::string ProtonOwnOverrides(const ProtonGraphics& graphics);

// The prediction for a game whose compatibility tool is `toolName` and whose launch options
// are `options` (read by ReadLaunchOptions).
ProtonPrediction PredictProton(std::string_view toolName, const LaunchOptions& options);

}  // namespace aa::check
