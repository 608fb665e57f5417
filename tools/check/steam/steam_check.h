// The answer for a Steam game under Proton, one per launch group (the accounts whose launch
// options are the same, judged once): the overrides Proton gives the game with those options
// (steam_game.h) judged as under Wine over the game's folder (DiagnoseInstallation), composed
// into the answer the player acts on, with what it was judged on: what was assumed of Steam's
// per-game settings, the accounts it is for, and the prefix. A compatibility tool the checker
// does not know is not predicted (the answer says so and gives the launch options that make
// Wine load the loader whatever the tool adds); a game Steam starts with no tool is not a
// Windows game. Platform-neutral: Steam's files through SteamFiles, the game's folder as the
// model reads it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/check/model/answer.h"
#include "tools/check/model/check_report.h"
#include "tools/check/steam/steam_game.h"

namespace aa::check {

struct LaunchAnswer {
    std::vector<std::string> accounts;  // empty when no account's settings were found
    std::string launchOptions;
    WineSetting wine;        // what the game gets with them (no Wine for a native game)
    bool predicted = false;  // Valve's Proton with launch options the checker reads
    CheckReport report;      // the executable's report with the installation judged so
    Answer answer;
};

struct SteamCheck {
    SteamGameSettings settings;
    std::vector<LaunchAnswer> launches;  // at least one, in the order of the settings' launches
};

// `executable`: the game's executable in the app's folder; `imports` its DLL imports; `report`
// its CheckImage report (the installation is judged here, once per launch group).
SteamCheck CheckSteamGame(const SteamFiles& files, const SteamApp& app,
                          const std::filesystem::path& executable,
                          const std::vector<std::string>& imports, const CheckReport& report);

// The loader names that Wine loads from the game's folder with the WINEDLLOVERRIDES of `wine`
// alone, no registry override needed (Proton with DXVK: "d3d9"), by the Wine model's judgement.
std::vector<std::string> NamesLoadedWithoutOverride(const WineSetting& wine);

}  // namespace aa::check
