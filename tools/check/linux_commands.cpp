/*
 * Carries out the checker's commands on Linux, where the games run under Proton or Wine.
 * LinuxCommand finds the Steam layout once, then sends the request one of three ways: the list of
 * games the plug-in can adapt, one Steam game, or a game outside Steam. A Steam game travels as a
 * SteamGame, whose app pointer leads back into the layout, so the layout has to outlive it.
 * Installs and uninstalls ask PrefixRefusal before InstallInto changes anything. Results go to
 * standard output, read errors to standard error, and the returned ExitStatus sums up the run.
 */
#include "tools/check/linux_commands.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "text/ascii_case.h"
#include "tools/check/model/answer.h"
#include "tools/check/model/check_report.h"
#include "tools/check/model/game_beside.h"
#include "tools/check/model/install_doctor.h"
#include "tools/check/model/pe_file.h"
#include "tools/check/model/prefix_setting.h"
#include "tools/check/model/wine_registry_file.h"
#include "tools/check/platform/console_output.h"
#include "tools/check/platform/install_actions.h"
#include "tools/check/platform/prefix_in_use.h"
#include "tools/check/platform/steam_files_posix.h"
#include "tools/check/printers/report_json.h"
#include "tools/check/printers/report_text.h"
#include "tools/check/printers/steam_report.h"
#include "tools/check/printers/window_text.h"
#include "tools/check/steam/game_argument.h"
#include "tools/check/steam/steam_check.h"
#include "tools/check/steam/wine_folder_name.h"
#include "tools/check/text/list_text.h"
#include "tools/check/text/path_text.h"

namespace aa::check {
namespace {

// An unset variable and one set to nothing both come back as an empty string; for HOME and
// WINEPREFIX the code treats the two alike.
std::string EnvironmentText(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Unset gives nullopt and set but empty gives an empty string, so the difference survives.
// OutsideSteamSetting hands WINEDLLOVERRIDES on in this form.
std::optional<std::string> EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// `text` as one word of a shell command line: as it is when it holds only characters no shell
// reads specially, else in single quotes (a quote inside as '\'').
std::string ShellWord(const std::string& text)
{
    // An empty text is not plain: unquoted it would vanish from the command line, so it becomes
    // ''. A blank or a ~ is outside the list too, so /games/Old Game/a.exe is quoted whole.
    const bool plain = !text.empty() && text.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_-.,/:+=@%") == std::string::npos;
    if (plain) {
        return text;
    }
    std::string word = "'";
    for (const char c : text) {
        // Single quotes cannot hold a single quote, so each one closes the word, adds an escaped
        // quote and opens it again: it's becomes 'it'\''s'.
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

// The executable read and mapped; false with the reason on standard error.
bool MapExecutable(const std::filesystem::path& path, MapResult& mapped)
{
    // One test of mapped.ok covers both failures. When the read fails, mapped is left as the
    // caller passed it, so it must come in fresh, with ok false; the printed reason is then
    // ReadExecutable's, otherwise the mapper's.
    std::vector<uint8_t> bytes;
    std::string error;
    if (ReadExecutable(path, bytes, error)) {
        mapped = MapPeFile(bytes);
        error = mapped.error;
    }
    if (!mapped.ok) {
        WriteText(stderr, "anyaspect-check: " + PathText(path) + ": " + error + "\n");
    }
    return mapped.ok;
}

// The Steam app whose game folder holds `path`, if any.
const SteamApp* AppHolding(const SteamLayout& layout, const std::filesystem::path& path)
{
    std::error_code error;
    // Both sides are made canonical, so a library reached through a symbolic link still matches.
    // weakly_canonical also takes a path whose last parts do not exist, so a game file that is
    // gone can still be placed.
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    if (error) {
        return nullptr;
    }
    for (const SteamApp& app : layout.apps) {
        const std::filesystem::path folder =
            std::filesystem::weakly_canonical(app.GameFolder(), error);
        // A folder that cannot be resolved costs only its own app; the search goes on with the
        // next.
        if (error) {
            continue;
        }
        // The closing slash keeps the match to whole folder names: without it /common/Game would
        // also claim /common/Game 2/a.exe.
        const std::string text = folder.string() + "/";
        if (real.string().starts_with(text)) {
            return &app;
        }
    }
    return nullptr;
}

// Steam's files that could not be read: said once, on standard error. What the others give is
// still found; Steam's own files are never written.
void SayProblems(const SteamLayout& layout)
{
    for (const SteamProblem& problem : layout.problems) {
        WriteText(stderr, "anyaspect-check: " + problem.file + ": " + problem.what +
                              "; read as far as that, the file left as it is\n");
    }
}

// What the check learned of one Steam game, passed on to the report or the install. app points
// into SteamLayout::apps and is not owned, so those apps must stay in place while a SteamGame is
// in use. Readers of check.launches.front() need at least one launch group in it.
struct SteamGame {
    const SteamApp* app = nullptr;
    std::filesystem::path exe;
    std::vector<std::string> imports;
    SteamCheck check;
};

// The Steam game of `app` through its executable `exe`, checked; false when the executable
// cannot be read.
bool CheckSteamApp(const SteamFiles& files, const SteamApp& app, const std::filesystem::path& exe,
                   SteamGame& game)
{
    MapResult mapped;
    if (!MapExecutable(exe, mapped)) {
        return false;
    }
    game.app = &app;
    game.exe = exe;
    game.imports = ImportedDllNames(mapped.image);
    CheckReport report = CheckImage(mapped.image);
    // A launcher may have been named instead of the game it starts, so an UnknownHost verdict
    // leads to a look at the files beside it. The report's fields are all set before
    // CheckSteamGame gets it; one set later could not reach the launch groups' answers.
    if (report.verdict == Verdict::UnknownHost) {
        report.gameBeside = FindKnownGameBeside(exe);
    }
    report.releaseBesideChecker = ReleaseBesideChecker();
    report.installCommand = SteamAppCommand("--install", app.appid);
    game.check = CheckSteamGame(files, app, exe, game.imports, report);
    return true;
}

// Every game of the Steam libraries that the plug-in can adapt: the first executable of its
// folder (or one folder down) that is a game it knows.
std::vector<SteamGame> AdaptableGames(const SteamFiles& files, const SteamLayout& layout)
{
    std::vector<SteamGame> games;
    for (const SteamApp& app : layout.apps) {
        const std::vector<std::filesystem::path> known = KnownGamesIn(app.GameFolder());
        SteamGame game;
        // Only known.front() is checked, so a folder with several known executables gives one
        // entry. If that one cannot be read, MapExecutable has said so and the app is left out.
        if (!known.empty() && CheckSteamApp(files, app, known.front(), game)) {
            games.push_back(std::move(game));
        }
    }
    return games;
}

// Each game gives one entry, made from its first launch group alone; a further group with other
// launch options does not show here.
std::vector<SteamListEntry> ListEntries(const std::vector<SteamGame>& games)
{
    std::vector<SteamListEntry> entries;
    for (const SteamGame& game : games) {
        const LaunchAnswer& first = game.check.launches.front();
        entries.push_back(
            {game.app->appid, game.app->name, PathText(game.exe), first.answer, first.predicted});
    }
    return entries;
}

// Before anything is written into a prefix: no program of it may run (Wine would write its own
// registry over the change). Empty when the prefix is free, else the refusal.
std::string PrefixRefusal(const std::string& prefix)
{
    std::error_code error;
    // A missing folder, a plain file and a failed lookup all end here, since is_directory with an
    // error code returns false instead of throwing.
    if (!std::filesystem::is_directory(prefix, error)) {
        return "the Wine prefix " + prefix +
               " does not exist yet: start the game once, close it, then run this again";
    }
    const PrefixUse use = LookAtPrefixUse(prefix);
    if (use.state == PrefixUse::State::InUse) {
        std::string users;
        for (const std::string& user : use.users) {
            // The comma goes before each name but the first: a and b give "a, b".
            users += (users.empty() ? "" : ", ") + user;
        }
        return "a program of the Wine prefix " + prefix + " runs (" + users +
               "): close the game, then run this again";
    }
    // Not being able to tell refuses just as being in use does, since a wrong guess could lose the
    // change when Wine writes its registry.
    if (use.state == PrefixUse::State::CannotTell) {
        return "cannot tell whether a program of the Wine prefix " + prefix + " runs (" + use.why +
               "): close the game, then run this again";
    }
    return "";
}

// The account-by-account lines after an install into a Steam game: each launch group's answer
// as the game now stands, with the launch options to paste where they keep the loader out.
std::string AfterInstallLines(const SteamFiles& files, const SteamGame& game)
{
    // Works on a copy and checks the game anew, because game.check dates from before the install.
    // The first report is taken over, so the executable is not read a second time.
    SteamGame now = game;
    now.check = CheckSteamGame(files, *game.app, game.exe, game.imports,
                               game.check.launches.front().report);
    std::string out;
    for (const LaunchAnswer& launch : now.check.launches) {
        const std::string who =
            launch.accounts.empty()
                ? std::string("Steam")
                : std::string(launch.accounts.size() > 1 ? "Steam accounts " : "Steam account ") +
                      ListText(launch.accounts, "");
        out += who + ": " + launch.answer.summary + "\n";
        // Notes are picked by their opening words, so these two texts must stay the same as where
        // the notes are made; a reworded note would drop out without an error.
        for (const std::string& note : launch.answer.notes) {
            if (note.starts_with("the launch options set ") || note.starts_with("not predicted")) {
                out += "    " + note + "\n";
            }
        }
        for (const std::string& action : launch.answer.actions) {
            out += "    do: " + action + "\n";
        }
    }
    return out;
}

// Turns the outcome into an exit status and hands the text back for the caller to print. The path
// is made absolute first. An uninstall does not use imports, so callers may pass it an empty list.
ExitStatus InstallInto(const std::filesystem::path& exe, const std::vector<std::string>& imports,
                       const InstallContext& context, bool uninstall, std::string& text)
{
    const InstallResult result =
        uninstall ? UninstallRelease(std::filesystem::absolute(exe), context)
                  : InstallRelease(std::filesystem::absolute(exe), imports, context);
    text = result.text;
    return result.ok ? ExitStatus::Clean : ExitStatus::NotInstalled;
}

// --install or --uninstall for a Steam game.
ExitStatus InstallSteamGame(const SteamFiles& files, const SteamGame& game, bool uninstall)
{
    const LaunchAnswer& first = game.check.launches.front();
    // An install is refused when the first group's answer is NotLoaded and its setting is not
    // under Wine. An uninstall skips this test, so files put there earlier can still be taken out.
    if (!uninstall && first.answer.status == AnswerStatus::NotLoaded && !first.wine.underWine) {
        WriteText(stdout, "not installed, nothing was written: " + first.answer.summary + "\n");
        return ExitStatus::NotInstalled;
    }
    if (const std::string refusal = PrefixRefusal(game.app->Prefix()); !refusal.empty()) {
        WriteText(stdout, std::string(uninstall ? "not uninstalled" : "not installed") +
                              ", nothing was changed: " + refusal + "\n");
        return ExitStatus::NotInstalled;
    }
    InstallContext context;
    // The first launch group's Wine setting steers the install; the other groups are reported on
    // afterwards by AfterInstallLines.
    context.wine = first.wine;
    context.prefix = game.app->Prefix();
    // Set for Steam games only. OutsideSteam leaves it at its default, as a prefix such as ~/.wine
    // can serve several programs.
    context.ownPrefix = true;
    context.loadedWithoutOverride = NamesLoadedWithoutOverride(first.wine);
    std::string text;
    const ExitStatus status = InstallInto(game.exe, game.imports, context, uninstall, text);
    WriteText(stdout, text);
    if (status == ExitStatus::Clean && !uninstall) {
        WriteText(stdout, AfterInstallLines(files, game));
    }
    return status;
}

// The overrides a game outside Steam gets: its prefix's user.reg and WINEDLLOVERRIDES as this
// process has it (the game started from the same environment).
WineSetting OutsideSteamSetting(const std::string& prefix, const std::string& exeName)
{
    const RealSteamFiles files;
    const FileText userReg = files.Read(prefix + "/user.reg", kWineRegistryMaxBytes);
    // A user.reg that is missing or cannot be read counts as empty text, so the check goes on with
    // what the environment sets.
    return PrefixWineSetting(userReg.status == FileText::Status::Read ? userReg.text : "", prefix,
                             exeName, EnvironmentValue("WINEDLLOVERRIDES"), "Wine")
        .wine;
}

// The prefix of a game outside Steam: --prefix, else WINEPREFIX, else Wine's own ~/.wine.
std::string OutsidePrefix(const CheckOptions& options)
{
    if (!options.prefix.empty()) {
        return options.prefix;
    }
    // An empty WINEPREFIX counts as unset. With HOME=/home/player and neither --prefix nor
    // WINEPREFIX given, the result is /home/player/.wine.
    const std::string variable = EnvironmentText("WINEPREFIX");
    return variable.empty() ? EnvironmentText("HOME") + "/.wine" : variable;
}

// A game outside Steam: the report, or the install into its folder and prefix.
ExitStatus OutsideSteam(const std::filesystem::path& path, const CheckOptions& options)
{
    const std::string prefix = OutsidePrefix(options);
    WineSetting wine = OutsideSteamSetting(prefix, PathText(path.filename()));
    {
        // The game's folder as the store of shared overrides in the prefix lists it.
        const RealSteamFiles files;
        const std::string folder = PathText(std::filesystem::absolute(path).parent_path());
        wine.gameFolder = WineFolderName(files, prefix, files.RealFolder(folder).value_or(folder));
    }
    MapResult mapped;
    // An uninstall does not read the executable, so a missing or damaged game file does not stop
    // it here; imports is then empty. A failed check with --json also prints JSON, beside the line
    // MapExecutable put on standard error.
    if (!options.uninstall && !MapExecutable(path, mapped)) {
        if (options.json && !options.install) {
            WriteText(stdout, FormatUnreadableJson(PathText(path), UnreadableAnswer(mapped.error)));
        }
        return options.install ? ExitStatus::NotInstalled : ExitStatus::Unreadable;
    }
    const std::vector<std::string> imports =
        options.uninstall ? std::vector<std::string>{} : ImportedDllNames(mapped.image);
    if (options.install || options.uninstall) {
        if (const std::string refusal = PrefixRefusal(prefix); !refusal.empty()) {
            WriteText(stdout, std::string(options.uninstall ? "not uninstalled" : "not installed") +
                                  ", nothing was changed: " + refusal + "\n");
            return ExitStatus::NotInstalled;
        }
        InstallContext context;
        context.wine = wine;
        context.prefix = prefix;
        context.loadedWithoutOverride = NamesLoadedWithoutOverride(wine);
        std::string text;
        const ExitStatus status = InstallInto(path, imports, context, options.uninstall, text);
        WriteText(stdout, text);
        return status;
    }
    CheckReport report = CheckImage(mapped.image);
    report.install = DiagnoseInstallation(path, imports, wine);
    report.strict = options.strict;
    if (report.verdict == Verdict::UnknownHost) {
        report.gameBeside = FindKnownGameBeside(path);
    }
    report.releaseBesideChecker = ReleaseBesideChecker();
    // Path and prefix go through ShellWord so the command can be pasted into a shell. /games/Old
    // Game/a.exe with prefix /home/player/.wine gives --install '/games/Old Game/a.exe' --prefix
    // /home/player/.wine. It must be set before ComposeAnswer reads the report.
    report.installCommand = std::string(kLinuxCheckerCommand) + " --install " +
                            ShellWord(PathText(std::filesystem::absolute(path))) + " --prefix " +
                            ShellWord(prefix);
    const Answer answer = ComposeAnswer(report);
    const std::string name = PathText(path);
    WriteText(stdout, options.json ? FormatReportJson(name, report, answer)
                                   : FormatReport(name, report, answer));
    return ExitStatusOf(report);
}

// A Steam game named by GAME (or found alone for --install): the report, or the install.
ExitStatus SteamGameCommand(const SteamFiles& files, const SteamGame& game,
                            const CheckOptions& options)
{
    if (options.install || options.uninstall) {
        return InstallSteamGame(files, game, options.uninstall);
    }
    const LaunchAnswer& first = game.check.launches.front();
    const std::string name = PathText(game.exe);
    // A copy, so that strict can be set for this run. The JSON and the exit status see it;
    // FormatSteamGameReport is given game.check, without it.
    CheckReport report = first.report;
    report.strict = options.strict;
    WriteText(stdout, options.json
                          ? FormatReportJson(name, report, first.answer, game.check.launches)
                          : FormatSteamGameReport(name, game.check));
    return ExitStatusOf(report);
}

}  // namespace

ExitStatus LinuxCommand(const char* file, const CheckOptions& options)
{
    const RealSteamFiles files;
    const SteamLayout layout = FindSteamLayout(files, EnvironmentText("HOME"));
    SayProblems(layout);
    if (file == nullptr) {
        // Both need a named game: an uninstall does not pick one by itself, and --prefix is for a
        // game outside Steam, which the list does not hold.
        if (options.uninstall || !options.prefix.empty()) {
            return Usage();
        }
        if (layout.roots.empty()) {
            // One line a player reads, not the whole usage.
            WriteText(stderr, "anyaspect-check: no Steam folder under " + EnvironmentText("HOME") +
                                  " (~/.steam/steam, ~/.local/share/Steam or the Flatpak's): name "
                                  "the game's executable, with --prefix DIR for a game outside "
                                  "Steam; --help shows every form\n");
            return ExitStatus::UsageError;
        }
        std::vector<SteamGame> games = AdaptableGames(files, layout);
        if (options.install) {
            // Installing without GAME goes ahead only with exactly one candidate. With none or
            // several, the list and the reason are printed and nothing is written.
            if (games.size() == 1) {
                return InstallSteamGame(files, games.front(), false);
            }
            WriteText(stdout, FormatSteamList(ListEntries(games)));
            WriteText(stdout, games.empty() ? "not installed: no game to install into\n"
                                            : "not installed: name the game, by its app id: " +
                                                  SteamAppCommand("--install", "<appid>") + "\n");
            return ExitStatus::NotInstalled;
        }
        WriteText(stdout, options.json ? FormatSteamListJson(ListEntries(games))
                                       : FormatSteamList(ListEntries(games)));
        return ExitStatus::Clean;
    }
    const GameArgument argument = ResolveGameArgument(layout, file);
    // Picks the failure status below: a request to change something that fails here ends in
    // NotInstalled, while a check gets a status that names the cause.
    const bool changing = options.install || options.uninstall;
    switch (argument.kind) {
        case GameArgument::Kind::Ambiguous:
        case GameArgument::Kind::NotFound:
            WriteText(stderr, "anyaspect-check: " + argument.message + "\n");
            return changing ? ExitStatus::NotInstalled : ExitStatus::UsageError;
        case GameArgument::Kind::App: {
            // A Steam app brings its own prefix, so --prefix beside an app id or folder name is a
            // contradiction, answered with the usage instead of being ignored.
            if (!options.prefix.empty()) {
                return Usage();
            }
            const SteamApp& app = *argument.apps.front();
            const std::vector<std::filesystem::path> known = KnownGamesIn(app.GameFolder());
            if (known.empty()) {
                WriteText(stdout, "unsupported: no executable in " + app.GameFolder() +
                                      " (or one folder down) is a game this plug-in "
                                      "knows\n");
                return changing ? ExitStatus::NotInstalled : ExitStatus::UnknownHost;
            }
            SteamGame game;
            if (!CheckSteamApp(files, app, known.front(), game)) {
                return changing ? ExitStatus::NotInstalled : ExitStatus::Unreadable;
            }
            return SteamGameCommand(files, game, options);
        }
        case GameArgument::Kind::Path:
            break;
    }
    const std::filesystem::path path(argument.path);
    if (IsShortcutName(PathText(path.filename()))) {
        return Shortcut(path, changing);
    }
    // An explicit --prefix makes a path an outside game, even one inside a Steam library. Without
    // it, a path in no app's folder falls back to OutsideSteam.
    const SteamApp* app = options.prefix.empty() ? AppHolding(layout, path) : nullptr;
    if (app == nullptr) {
        return OutsideSteam(path, options);
    }
    SteamGame game;
    // For an uninstall by path the executable is not mapped. CheckSteamGame still runs, with no
    // imports and a blank report, because InstallSteamGame takes its Wine setting from the first
    // launch group.
    if (options.uninstall) {
        game.app = app;
        game.exe = path;
        game.check = CheckSteamGame(files, *app, path, {}, CheckReport{});
        return InstallSteamGame(files, game, true);
    }
    if (!CheckSteamApp(files, *app, path, game)) {
        return changing ? ExitStatus::NotInstalled : ExitStatus::Unreadable;
    }
    return SteamGameCommand(files, game, options);
}

}  // namespace aa::check
