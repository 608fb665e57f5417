/*
 * Predicts the WINEDLLOVERRIDES text a game gets, or says in words why it cannot. The tool's name
 * is classified first, then the launch options are checked for being readable, and only then are
 * the graphics settings chosen and the text composed. An empty summary together with
 * ProtonTool::Proton marks a finished prediction; each early return leaves overrides and assumed
 * empty.
 */
#include "tools/check/steam/proton_overrides.h"

#include "text/ascii_case.h"

namespace aa::check {
namespace {

// Steam's names for the Proton releases whose launch script composes the overrides as above.
constexpr std::string_view kKnownProtons[] = {
    "proton_8", "proton_9", "proton_10", "proton_experimental", "proton_hotfix",
};

// Proton's reading of a setting variable: set and neither empty nor "0".
bool NonZero(const std::string& value)
{
    // Only the exact text "0" counts as off, so "00" would turn a setting on.
    return !value.empty() && value != "0";
}

}  // namespace

ProtonTool ClassifyCompatTool(std::string_view name)
{
    const std::string lowered = AsciiLowered(std::string(name));
    if (lowered.empty() || lowered.starts_with("steamlinuxruntime")) {
        return ProtonTool::NotWindows;
    }
    // The whole name must match, unlike the runtime's prefix test above: "Proton_10" is known
    // after lowering, "proton_9_custom" stays Unknown.
    for (const std::string_view known : kKnownProtons) {
        if (lowered == known) {
            return ProtonTool::Proton;
        }
    }
    return ProtonTool::Unknown;
}

std::string ProtonOwnOverrides(const ProtonGraphics& graphics)
{
    std::string text =
        "steam.exe=b;dotnetfx35.exe=b;dotnetfx35setup.exe=b;beclient.dll=b,n;"
        "beclient_x64.dll=b,n";
    // Each addition brings its own leading ';', so the text has no empty entry whichever settings
    // are on.
    if (!graphics.wined3d) {
        text += ";d3d11=n;d3d10core=n;d3d9=n";
        if (graphics.dxvkDxgi) {
            text += ";dxgi=n";
        }
        if (graphics.vkd3d) {
            text += ";d3d12=n;d3d12core=n";
        }
        if (graphics.dxvkD3d8) {
            text += ";d3d8=n";
        }
    }
    return text;
}

ProtonPrediction PredictProton(std::string_view toolName, const LaunchOptions& options)
{
    ProtonPrediction prediction;
    prediction.toolName = std::string(toolName);
    prediction.tool = ClassifyCompatTool(toolName);
    if (prediction.tool == ProtonTool::NotWindows) {
        prediction.summary = "not a Windows game";
        return prediction;
    }
    if (prediction.tool == ProtonTool::Unknown) {
        prediction.summary = "not predicted for " + prediction.toolName;
        return prediction;
    }
    if (!options.unclear.empty()) {
        prediction.summary = "not predicted: the launch options hold " + options.unclear;
        return prediction;
    }
    // Any value in the launch options settles the question, even "0", so the assumption about DXVK
    // is noted only when the variable is absent.
    if (const std::optional<std::string> wined3d = options.Variable("PROTON_USE_WINED3D")) {
        prediction.graphics.wined3d = NonZero(*wined3d);
    } else {
        prediction.assumed.push_back(
            "DXVK on (the game's compatibility settings in Steam "
            "can turn it off)");
    }
    if (!prediction.graphics.wined3d) {
        prediction.assumed.push_back("DXVK's dxgi and vkd3d-proton in use, d3d8 Wine's own");
    }
    prediction.assumed.push_back("no WINEDLLOVERRIDES in Steam's own environment");
    const std::string own = ProtonOwnOverrides(prediction.graphics);
    const std::optional<std::string> theirs = options.Variable("WINEDLLOVERRIDES");
    // Proton's entries must stay last, because Wine takes the last entry of a name. A variable set
    // to nothing still adds its ';', giving ";steam.exe=b;...".
    prediction.overrides = theirs ? *theirs + ";" + own : own;
    return prediction;
}

}  // namespace aa::check
