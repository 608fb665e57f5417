/*
 * Answers, for each set of launch options a game has among the Steam accounts, whether the plug-in
 * gets loaded. CheckSteamGame gathers the launches, reads the prefix once, and for each launch
 * settles the Wine setting, diagnoses the installation with it and composes an answer. An answer
 * that rests on no prediction is then rewritten, and notes on accounts, assumptions and problems
 * are added last. That order matters: the rewriting replaces or quotes the composed answer, and it
 * needs the diagnosis in the report.
 */
#include "tools/check/steam/steam_check.h"

#include "loader/loader_names.h"
#include "text/ascii_case.h"
#include "tools/check/model/install_doctor.h"
#include "tools/check/model/wine_registry_file.h"
#include "tools/check/text/list_text.h"
#include "tools/check/steam/wine_folder_name.h"
#include "tools/check/text/path_text.h"

namespace aa::check {
namespace {

// "for the Steam account 1001" / "for the Steam accounts 1001, 1002"; "" for none.
std::string AccountsText(const std::vector<std::string>& accounts)
{
    if (accounts.empty()) {
        return "";
    }
    return std::string(accounts.size() > 1 ? "the Steam accounts " : "the Steam account ") +
           ListText(accounts, "");
}

std::string LoaderStem(const InstallReport& install)
{
    // Takes what stands before the first dot, lowered: "DINPUT8.dll" gives "dinput8". A name
    // without a dot is kept whole, since substr with npos runs to the end.
    return AsciiLowered(install.loaderName.substr(0, install.loaderName.find('.')));
}

// A game Steam starts with no compatibility tool: the plug-in, a Windows DLL, is never loaded.
void NotWindows(LaunchAnswer& launch)
{
    Answer& answer = launch.answer;
    // The composed answer is thrown away with its notes and actions, so this must run before
    // CheckSteamGame adds notes of its own.
    answer = Answer{};
    answer.status = AnswerStatus::NotLoaded;
    answer.summary =
        "not loaded: not a Windows game to Steam: it starts the game with no compatibility tool, "
        "and AnyAspect works in Windows games only";
    answer.actions.push_back(
        "in Steam, open the game's Properties, Compatibility, and force a Proton version; then "
        "run this again");
}

// A tool the checker does not know, or launch options it cannot read: no prediction; the
// answer judged with the launch options' own overrides alone, said to be so.
void NotPredicted(LaunchAnswer& launch, const ProtonPrediction& prediction)
{
    Answer& answer = launch.answer;
    // The report's install must be set by now; the caller fills it for every launch before it
    // composes the answer.
    const std::string stem = LoaderStem(*launch.report.install);
    answer.summary = prediction.summary +
                     " (with the launch options' own overrides alone: " + answer.summary + ")";
    // Goes in front of the composed notes, so the reader meets the missing prediction and its
    // remedy first.
    answer.notes.insert(
        answer.notes.begin(),
        prediction.summary +
            ": the checker knows how Valve's Proton composes the game's WINEDLLOVERRIDES, not "
            "this; so that Wine loads " +
            stem +
            ".dll from the game's folder whatever the tool adds, set the launch options to   " +
            SteamOverrideLine(stem, launch.wine));
}

}  // namespace

// Lists the loader names that the variable, or Wine's default, already makes native first. The
// result is empty outside Wine and when no variable is set.
std::vector<std::string> NamesLoadedWithoutOverride(const WineSetting& wine)
{
    // Copied field by field to leave the registry overrides out: a name that is native only
    // through the registry must not be listed.
    WineSetting variableOnly;
    variableOnly.underWine = wine.underWine;
    variableOnly.variable = wine.variable;
    variableOnly.exeName = wine.exeName;
    std::vector<std::string> names;
    if (!wine.underWine || !wine.variable) {
        return names;
    }
    for (const char* stem : aa::loader::kLoaderNames) {
        if (LoadsNativeFirst(JudgeWineLoad(variableOnly, std::string(stem) + ".dll").order)) {
            names.push_back(stem);
        }
    }
    return names;
}

SteamCheck CheckSteamGame(const SteamFiles& files, const SteamApp& app,
                          const std::filesystem::path& executable,
                          const std::vector<std::string>& imports, const CheckReport& report)
{
    SteamCheck check;
    const std::string exeName = PathText(executable.filename());
    check.settings = GatherSteamGame(files, app, exeName);
    // Read once before the loop, since all launches share the app's prefix; the text serves the
    // launches without a prediction.
    const FileText userReg = files.Read(app.Prefix() + "/user.reg", kWineRegistryMaxBytes);
    // The game's folder as the store of shared overrides in the prefix lists it.
    const std::string folder = PathText(executable.parent_path());
    // When the real folder cannot be found, the path as given is used instead.
    const std::string wineFolder =
        WineFolderName(files, app.Prefix(), files.RealFolder(folder).value_or(folder));
    for (const SteamLaunch& group : check.settings.launches) {
        LaunchAnswer launch;
        launch.accounts = group.accounts;
        launch.launchOptions = group.options;
        const ProtonPrediction& prediction = group.prediction;
        const bool native = prediction.tool == ProtonTool::NotWindows;
        // Both tests are needed: a known Proton with unclear launch options keeps the tool Proton
        // but has a summary, and must go the unpredicted way.
        launch.predicted = prediction.tool == ProtonTool::Proton && prediction.summary.empty();
        if (launch.predicted) {
            launch.wine = group.setting.wine;
        } else if (!native) {
            // Wine's rules over the prefix with the launch options' own overrides: what any
            // Wine-based tool starts from.
            launch.wine =
                PrefixWineSetting(
                    userReg.status == FileText::Status::Read ? userReg.text : "", app.Prefix(),
                    exeName, ReadLaunchOptions(group.options).Variable("WINEDLLOVERRIDES"),
                    prediction.toolName.empty() ? "an unknown tool" : prediction.toolName)
                    .wine;
            launch.wine.launch = SeenLaunch(group);
        }
        launch.wine.gameFolder = wineFolder;
        // Each launch gets its own copy of the report, so the diagnosis made for one set of
        // options does not reach another's.
        launch.report = report;
        // Depends on launch.wine being complete, the game folder included. For a native game it
        // still holds defaults, and NotWindows replaces the resulting answer below.
        launch.report.install = DiagnoseInstallation(executable, imports, launch.wine);
        launch.answer = ComposeAnswer(launch.report);
        if (native) {
            NotWindows(launch);
        } else if (!launch.predicted) {
            NotPredicted(launch, prediction);
        }
        Answer& answer = launch.answer;
        if (native) {
            answer.notes.push_back(
                "not a Windows game: Steam's config.vdf names no compatibility "
                "tool for app " +
                app.appid);
        }
        // AccountsText gives an empty text for no accounts, and then no note is added. The hint
        // about other accounts appears only when there is more than one launch.
        if (const std::string who = AccountsText(launch.accounts); !who.empty()) {
            answer.notes.push_back("for " + who +
                                   (check.settings.launches.size() > 1
                                        ? "; other accounts have other launch "
                                          "options, each answered on its own"
                                        : ""));
        }
        for (const std::string& assumed : prediction.assumed) {
            answer.notes.push_back("assumed: " + assumed);
        }
        // Left out for a native game, where a missing prefix means nothing.
        if (!native && !check.settings.prefixExists) {
            answer.notes.push_back("the game's prefix " + app.Prefix() +
                                   " has no user.reg yet: Proton makes it when the game first "
                                   "starts");
        }
        for (const std::string& problem : check.settings.problems) {
            answer.notes.push_back("not read: " + problem);
        }
        // Comes last in the loop: answer refers into launch, so it must not be used after the
        // move.
        check.launches.push_back(std::move(launch));
    }
    return check;
}

}  // namespace aa::check
