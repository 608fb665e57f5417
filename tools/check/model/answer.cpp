/*
 * Turns a finished check report into the answer the player gets: a status, a one-line summary,
 * actions in the order to take them, and notes with background. ComposeAnswer walks a chain of
 * early returns, from a host that is not recognised, through a plug-in that will not load, to
 * settings that lose something, so the first case that fits decides the status. The helpers above
 * it build pieces of text or append notes to the Answer passed to them by reference. Everything is
 * taken from the report, so calling it again with the same report builds the same answer.
 */
#include "tools/check/model/answer.h"

#include <cmath>
#include <string_view>

#include "text/ascii_case.h"
#include "tools/check/text/list_text.h"
#include "tools/check/text/path_text.h"

namespace aa::check {
namespace {

// The reading of the setting `key`, or null when the file was not examined.
const SettingReading* ReadingOf(const SettingsFileReport& settings, const char* key)
{
    for (const SettingReading& reading : settings.values) {
        // The string_view makes this a comparison of characters; two plain char pointers would be
        // compared by address. The pointer returned points into settings.values and is good only
        // as long as that report lives.
        if (std::string_view(reading.key) == key) {
            return &reading;
        }
    }
    return nullptr;
}

// "with SkipIntro 1 and FOVFactor 1.2 (from ...)": every setting of the table, in its order.
std::string SettingsText(const PluginSettings& copy)
{
    const SettingsFileReport& settings = copy.settings;
    std::string values;
    bool fromFile = false;
    for (const char* key : kSettingKeys) {
        const SettingReading* reading = ReadingOf(settings, key);
        // One missing reading drops the values already collected, so the text never shows half of
        // the settings.
        if (reading == nullptr) {
            return "with the settings in " + copy.settingsFile + " (not examined)";
        }
        values += (values.empty() ? "with " : " and ") + std::string(key) + " " + reading->value;
        // A single value from the file is enough to say "from"; the defaults wording needs every
        // value to be a default.
        fromFile = fromFile || reading->fromFile;
    }
    // Three endings: some value came from the file, there is no file, or the file exists but sets
    // none of the keys. "Neither" reads correctly only while the table holds two keys.
    return values + " (" +
           (fromFile ? "from " + copy.settingsFile
            : settings.state == SettingsFileState::Absent
                ? "the defaults: there is no " + copy.settingsFile
                : "the defaults: " + copy.settingsFile + " sets neither") +
           ")";
}

// Names the acting loader for a summary and says whose it is. The acting loader is held as a name,
// so its details are found by matching that name in install.loaders; with no match the bare name
// is returned.
std::string LoaderText(const InstallReport& install)
{
    for (const LoaderFile& loader : install.loaders) {
        if (loader.name == install.actingLoader) {
            return install.actingLoaderIsOwn ? loader.name + " (the AnyAspect loader)"
                                             : loader.name + " (" + IdentityText(loader.identity) +
                                                   ", another plug-in loader)";
        }
    }
    return install.actingLoader;
}

// A Steam game's launch options read from Steam's files: what Proton was judged with, where the
// acting loader's override comes from, and the launch options that keep the loader out.
void LaunchNotes(const InstallReport& install, Answer& answer)
{
    const WineSetting& wine = install.wine;
    // Dereferenced without a test: the caller must have seen that wine.launch is set, as WineNotes
    // does.
    const SteamLaunchSeen& launch = *wine.launch;
    // The entries after the launch options' own: Proton's.
    const std::string variable = wine.variable.value_or("");
    // Starts as the whole variable and loses the launch options' part only if that part stands at
    // the front. With launch options "a=n" and a variable of "a=n;b=n", own becomes "b=n"; with
    // "a=n" alone it becomes empty.
    std::string own = variable;
    if (launch.variable && variable == *launch.variable) {
        own.clear();
    } else if (launch.variable && variable.starts_with(*launch.variable + ";")) {
        // The extra 1 skips the semicolon between the two parts. Matching it in the test above
        // keeps "a=n" from being taken as the front of "a=n,b".
        own = variable.substr(launch.variable->size() + 1);
    }
    answer.notes.push_back(
        "judged for " + wine.version + ", prefix " + wine.prefix +
        (wine.variable ? ", with WINEDLLOVERRIDES=\"" + variable + "\""
                       : std::string(", with no WINEDLLOVERRIDES")) +
        ": the game's launch options " +
        (launch.line.empty() ? std::string("(none set)") : "`" + launch.line + "`") +
        ", read from Steam's files" + (own.empty() ? "" : ", then Proton's own entries"));
    for (const LoaderFile& loader : install.loaders) {
        // Overrides from another source, such as the registry, are passed over, since this note
        // only tells the two authors of the variable apart.
        if (loader.name != install.actingLoader || !loader.wine ||
            loader.wine->source != "WINEDLLOVERRIDES") {
            continue;
        }
        // Cuts the last four characters, so "winmm.dll" gives "winmm"; this counts on a name with
        // a three-letter extension.
        const std::string stem = AsciiLowered(loader.name.substr(0, loader.name.size() - 4));
        // An entry may be written with or without a leading asterisk, so both are looked up. Only
        // Proton's part is searched: an entry found there is credited to Proton even if the launch
        // options hold one too.
        if (FindOverride(own, stem) || FindOverride(own, "*" + stem)) {
            answer.notes.push_back("Proton's own override " + loader.wine->entry + " loads " +
                                   loader.name +
                                   " from the game's folder with no launch option, as long as "
                                   "the game runs with DXVK (Proton's default)");
        } else {
            answer.notes.push_back("the override " + loader.wine->entry +
                                   " comes from the game's launch options");
        }
    }
    // Uses loaderName, not the acting loader, and stands outside the loop: a loader that is kept
    // out may not be acting at all, and that is when this note matters. A name without a dot is
    // used whole.
    const std::string stem =
        AsciiLowered(install.loaderName.substr(0, install.loaderName.find('.')));
    if (const auto entry = LaunchOptionsKeepOut(wine, stem)) {
        answer.notes.push_back("the launch options set " + *entry +
                               " in WINEDLLOVERRIDES, which Wine reads before the prefix's "
                               "registry: no override there can win; set the launch options to   " +
                               SteamOverrideLine(stem, wine));
    }
}

// What the answer was judged on: under Wine, the environment and prefix, and what the game
// may see otherwise.
void WineNotes(const InstallReport& install, Answer& answer)
{
    const WineSetting& wine = install.wine;
    if (!wine.underWine) {
        return;
    }
    // With launch options read from Steam, the judgement rests on them; otherwise it rests on the
    // checker's own environment, and the note has to say that the game may see another.
    if (wine.launch) {
        LaunchNotes(install, answer);
    } else {
        answer.notes.push_back(
            "judged under Wine " + wine.version + ", prefix " + wine.prefix + ", with " +
            (wine.variable ? "WINEDLLOVERRIDES=\"" + *wine.variable + "\""
                           : std::string("no WINEDLLOVERRIDES")) +
            " as this checker sees it; a game started from Steam gets its own launch options, "
            "which the checker cannot see");
    }
    for (const LoaderFile& loader : install.loaders) {
        if (loader.name != install.actingLoader || !loader.wine) {
            continue;
        }
        // Skipped when launch options were read, because LaunchNotes has then already said where
        // the override comes from.
        if (loader.wine->source == "WINEDLLOVERRIDES" && !wine.launch) {
            const std::string stem = loader.name.substr(0, loader.name.size() - 4);
            answer.notes.push_back(
                "the override " + loader.wine->entry +
                " comes from this checker's environment: start the game from the same "
                "environment, or from Steam with the launch options   " +
                SteamOverrideLine(AsciiLowered(stem), wine));
        }
        if (!loader.sharedWith.empty()) {
            answer.notes.push_back(
                "the override " + loader.wine->entry + " in " + loader.wine->source +
                " serves every " + wine.exeName + " in this prefix; AnyAspect's installs for " +
                ListText(loader.sharedWith, "") +
                " rely on it too, and it stays until the last of them is uninstalled");
        }
    }
}

// The one-step install: the key in the checker's own window, else the command line.
std::string OneStepInstallAction(const CheckReport& report)
{
    // The caller must have checked that report.install is set. The three forms below go from the
    // easiest to the most general: a key press, a command the report already holds, then a command
    // built here.
    const InstallReport& install = *report.install;
    const std::string what = "the loader, the plug-in and its settings into the game's folder" +
                             std::string(install.wine.underWine ? ", and Wine's override," : "") +
                             " in one step";
    if (report.ownWindow) {
        return "press I below to install: it puts " + what +
               " (anyaspect-check --uninstall takes it out again)";
    }
    if (!report.installCommand.empty()) {
        return "install with   " + report.installCommand + "   : it puts " + what;
    }
    // The path is put in quotes below, so that a folder with spaces stays one argument.
    const std::string exe =
        PathText(PathFromText(install.folder) / PathFromText(install.wine.exeName));
    return "install with   " +
           std::string(install.wine.underWine ? "wine anyaspect-check.exe" : "anyaspect-check") +
           " --install \"" + exe + "\"   : it puts " + what;
}

// A finding's first line (the line and caret below it are for the report).
std::string FirstLine(const std::string& finding)
{
    // Without a line break, find gives npos and the whole finding is returned.
    return finding.substr(0, finding.find('\n'));
}

}  // namespace

const char* AnswerStatusName(AnswerStatus status)
{
    // No default case, so a compiler that warns about unhandled enumerators can point at a status
    // added without a name here. The "?" is for a value outside those listed.
    switch (status) {
        case AnswerStatus::Ready:
            return "ready";
        case AnswerStatus::Partial:
            return "partial";
        case AnswerStatus::Misconfigured:
            return "misconfigured";
        case AnswerStatus::NotLoaded:
            return "not-loaded";
        case AnswerStatus::Unsupported:
            return "unsupported";
        case AnswerStatus::Unreadable:
            return "unreadable";
    }
    return "?";
}

// The answer for a file that could not be read as an executable. It needs no CheckReport, only the
// reason, which goes into the summary in parentheses.
Answer UnreadableAnswer(const std::string& why)
{
    Answer answer;
    answer.status = AnswerStatus::Unreadable;
    answer.summary = "unreadable: not a readable 32-bit Windows executable (" + why + ")";
    answer.actions.push_back("check the game's own executable, the .exe the game starts from");
    return answer;
}

// Judges the report in order of precedence, each case returning as soon as it is settled. A loaded
// partial adaptation stays partial, since both misconfigured cases are tested only when it is not.
Answer ComposeAnswer(const CheckReport& report)
{
    Answer answer;
    if (report.verdict == Verdict::UnknownHost) {
        answer.status = AnswerStatus::Unsupported;
        answer.summary = "unsupported: " + report.summary;
        if (report.gameBeside) {
            answer.actions.push_back(LauncherAdvice(*report.gameBeside));
        } else {
            // A packed game, or a launcher alone: an install still puts the release in place.
            answer.notes.push_back(NoGameCodeText());
            // The tests run left to right, so the install is dereferenced only when present, and
            // InstallMends is asked only when something keeps the plug-in from loading.
            answer.installMends = report.install && !report.install->notLoaded.empty() &&
                                  InstallMends(*report.install);
        }
        return answer;
    }
    const bool partial = report.verdict == Verdict::Partial;
    // Empty unless partial, so the summaries can append it without a test of their own.
    const std::string notAdapted =
        partial ? "; these places will not be adapted: " + report.notAdapted : "";
    if (!report.install) {
        answer.status = partial ? AnswerStatus::Partial : AnswerStatus::Ready;
        answer.summary = std::string(partial ? "partial" : "ready") +
                         ": the plug-in adapts this executable" + notAdapted;
        answer.notes.push_back("the installation was not looked at");
        return answer;
    }
    const InstallReport& install = *report.install;
    // Done before the not-loaded return, so that answer also says which Wine setup it was judged
    // on.
    WineNotes(install, answer);
    // Comes before partial: how much would be adapted does not matter while nothing loads.
    if (!install.notLoaded.empty()) {
        answer.status = AnswerStatus::NotLoaded;
        answer.summary = "not loaded: " + install.notLoaded;
        answer.actions = install.actions;
        answer.installMends = InstallMends(install);
        if (answer.installMends && report.releaseBesideChecker) {
            // One step instead of one run per missing file; the steps by hand stay below it.
            if (!answer.actions.empty()) {
                // Must happen before the insert below, or the prefix would land on the one-step
                // line. Actions A and B end up as the one-step install, "or, by hand: A", then B.
                answer.actions.front() = "or, by hand: " + answer.actions.front();
            }
            answer.actions.insert(answer.actions.begin(), OneStepInstallAction(report));
        }
        return answer;
    }
    if (!install.strayLoaders.empty()) {
        answer.notes.push_back(StrayLoadersText(install));
    }
    if (install.next && !install.next->serves) {
        answer.notes.push_back("the other mod in " + install.next->name +
                               " will not work: " + install.next->why);
    }
    answer.status = partial ? AnswerStatus::Partial : AnswerStatus::Ready;
    std::string who;
    // actingCopy is an index into install.settings. When it is unset, the answer's copy and
    // settings fields stay unfilled and no settings findings are looked at.
    if (install.actingCopy) {
        const PluginSettings& copy = install.settings[*install.actingCopy];
        answer.actingCopy = copy.plugin;
        answer.settingsFile = copy.settingsFile;
        // The settings are filled in only when FOVFactor was actually read, so values from a file
        // not examined are not passed on as findings.
        if (const SettingReading* fov = ReadingOf(copy.settings, kFovFactor.key)) {
            answer.settings = AnswerSettings{.skipIntro = copy.settings.skipIntro,
                                             .fovFactor = copy.settings.fovFactor};
            // JSON numbers have no form for infinity or NaN.
            if (!std::isfinite(copy.settings.fovFactor)) {
                answer.notes.push_back("FOVFactor reads as " + fov->value +
                                       ", not a finite number: the JSON carries it as a string");
            }
        }
        who = copy.plugin + " will act, " + SettingsText(copy);
        if (copy.settings.state != SettingsFileState::Absent) {
            answer.notes.push_back("the plug-in reads " + copy.settingsFile +
                                   " when the game starts: a change made while the game runs "
                                   "acts from its next start");
        }
        if (install.pluginCopies.size() > 1) {
            std::vector<std::string> others;
            for (const std::string& other : install.pluginCopies) {
                // The copies are told apart by name, so pluginCopies and settings need not share
                // an order.
                if (other != copy.plugin) {
                    others.push_back(other);
                }
            }
            answer.notes.push_back("only " + copy.plugin + " acts, with " + copy.settingsFile +
                                   "; the other copies never do (" + ListText(others, "") +
                                   "): keep one");
        }
    } else {
        who = "one of the " + std::to_string(install.pluginCopies.size()) +
              " copies will act, in that loader's order";
    }
    // A settings file that loses what the player wrote comes after partial, before ready: the
    // plug-in acts, but not as the file seems to ask.
    const std::vector<std::string>* misconfigured =
        install.actingCopy ? &install.settings[*install.actingCopy].settings.misconfigured
                           : nullptr;
    if (!partial && misconfigured != nullptr && !misconfigured->empty()) {
        const PluginSettings& copy = install.settings[*install.actingCopy];
        answer.status = AnswerStatus::Misconfigured;
        // The summary quotes only the first finding; the actions below get one entry for each.
        answer.summary = "misconfigured: the plug-in will be loaded by " + LoaderText(install) +
                         " and " + who + ", but not as " + copy.settingsFile +
                         " seems to ask: " + FirstLine(misconfigured->front());
        for (const std::string& finding : *misconfigured) {
            answer.actions.push_back("mend " + copy.settingsFile + ", " + FirstLine(finding));
        }
        return answer;
    }
    // Loaded through an override that only another game's install holds: it acts today, but
    // not because of anything installed for this game.
    if (!partial && !install.borrowedOverride.empty()) {
        // Reached only when the settings file had no findings, so with both troubles the file is
        // the one reported.
        answer.status = AnswerStatus::Misconfigured;
        answer.summary = "misconfigured: the plug-in will be loaded by " + LoaderText(install) +
                         " and " + who + ", but " + install.borrowedOverride;
        answer.actions.push_back(install.borrowedOverride);
        return answer;
    }
    answer.summary = std::string(partial ? "partial" : "ready") +
                     ": the plug-in will be loaded by " + LoaderText(install) + " and " + who +
                     notAdapted;
    return answer;
}

}  // namespace aa::check
