// Everything the answer under Proton depends on for one Steam app, gathered from Steam's files:
// its compatibility tool, the launch options of each account (accounts with the same options
// judged once, and named), Proton's prediction for each, and the overrides of the app's prefix
// (its user.reg), put together as the Wine model judges them (proton_setting.h). When
// config.vdf cannot be read the tool is unknown, and nothing is predicted.
// Platform-neutral: the reads go through SteamFiles.
#pragma once

#include <string>
#include <vector>

#include "tools/check/steam/proton_setting.h"
#include "tools/check/steam/steam_config.h"
#include "tools/check/steam/steam_layout.h"

namespace aa::check {

// One set of launch options and what Proton makes of it.
struct SteamLaunch {
    std::vector<std::string> accounts;  // the accounts that have these options; empty when no
                                        // account's settings were found
    std::string options;
    ProtonPrediction prediction;
    ProtonSetting setting;  // for a known Proton only (prediction.tool == ProtonTool::Proton)
};

struct SteamGameSettings {
    CompatTool tool;
    std::vector<SteamLaunch> launches;  // at least one
    std::vector<std::string> problems;  // files that could not be read, with what was wrong
    bool prefixExists = false;          // the prefix has a user.reg (Proton has started it)
};

// The launch options as the Wine model takes them (WineSetting::launch).
SteamLaunchSeen SeenLaunch(const SteamLaunch& launch);

// `exeName` is the game's executable's file name ("game.exe"), for its AppDefaults key.
SteamGameSettings GatherSteamGame(const SteamFiles& files, const SteamApp& app,
                                  const std::string& exeName);

}  // namespace aa::check
