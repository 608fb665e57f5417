/*
 * Gathers what the judgement of one Steam app needs. GatherSteamGame reads the tool and the
 * prefix's user.reg once, groups accounts by equal launch options, then predicts Proton's
 * behaviour for each group. A file that fails adds to `problems` and does not end the gathering,
 * so there is a launch to judge in the result even then.
 */
#include "tools/check/steam/steam_game.h"

#include "tools/check/model/wine_registry_file.h"

namespace aa::check {

// Splits the launch line into the value of WINEDLLOVERRIDES and the line without it. It reads just
// `options` and `accounts`, so it works before `setting` is filled.
SteamLaunchSeen SeenLaunch(const SteamLaunch& launch)
{
    SteamLaunchSeen seen;
    seen.line = launch.options;
    seen.variable = ReadLaunchOptions(launch.options).Variable("WINEDLLOVERRIDES");
    seen.rest = LaunchLineWithout(launch.options, "WINEDLLOVERRIDES");
    seen.accounts = launch.accounts;
    return seen;
}

SteamGameSettings GatherSteamGame(const SteamFiles& files, const SteamApp& app,
                                  const std::string& exeName)
{
    SteamGameSettings game;
    game.tool = ReadCompatTool(files, app.root, app.appid);
    if (!game.tool.problem.empty()) {
        game.problems.push_back(game.tool.problem);
    }
    const std::string userRegPath = app.Prefix() + "/user.reg";
    const FileText userReg = files.Read(userRegPath, kWineRegistryMaxBytes);
    // A missing user.reg is no problem, just a prefix not there yet; one too large or unreadable
    // also leaves this false but is reported.
    game.prefixExists = userReg.status == FileText::Status::Read;
    if (userReg.status != FileText::Status::Read && userReg.status != FileText::Status::Missing) {
        game.problems.push_back(userRegPath + ": the file could not be read");
    }
    for (const AccountLaunchOptions& account :
         ReadAccountLaunchOptions(files, app.root, app.appid)) {
        // An account whose options are unknown joins no group, since taking them as empty would be
        // a guess.
        if (!account.problem.empty()) {
            game.problems.push_back(account.problem);
            continue;
        }
        bool joined = false;
        for (SteamLaunch& launch : game.launches) {
            // The text must match exactly: a single extra space makes a second launch.
            if (launch.options == account.options) {
                launch.accounts.push_back(account.account);
                joined = true;
            }
        }
        if (!joined) {
            game.launches.push_back({{account.account}, account.options, {}, {}});
        }
    }
    // With no usable account, one launch with empty options stands in, so the tool is still
    // judged.
    if (game.launches.empty()) {
        game.launches.push_back({});
    }
    for (SteamLaunch& launch : game.launches) {
        if (game.tool.source == CompatTool::Source::Unreadable) {
            // Steam's choice of a tool is unknown: no guess that the game is native.
            launch.prediction.tool = ProtonTool::Unknown;
            launch.prediction.summary = "not predicted: " + game.tool.problem;
            continue;
        }
        // Without a chosen tool the name is "", which is predicted as NotWindows.
        launch.prediction = PredictProton(game.tool.name, ReadLaunchOptions(launch.options));
        if (launch.prediction.tool == ProtonTool::Proton) {
            launch.setting =
                ProtonWineSetting(launch.prediction, userReg.text, app.Prefix(), exeName);
            launch.setting.wine.launch = SeenLaunch(launch);
            if (!launch.setting.userRegProblem.empty()) {
                game.problems.push_back(userRegPath + ": " + launch.setting.userRegProblem);
            }
        }
    }
    return game;
}

}  // namespace aa::check
