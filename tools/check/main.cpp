// anyaspect-check [--json] [--strict] <game.exe> | --help
// anyaspect-check --install <game.exe> | --uninstall <game.exe>
// anyaspect-check [--json] --running [PID | game.exe | path] | --version
// On Linux: anyaspect-check [--json] (the Steam games it can adapt) | [--json] [--strict] GAME |
// --install [GAME] | --uninstall GAME, GAME a path, a Steam app id or a game's folder name;
// a path outside Steam with --prefix DIR (or WINEPREFIX).
// Tells what the plug-in would do to a game executable before the game is started with it,
// and what stands around it in the installation; installs the release beside the checker into
// the game's folder, or takes it out again; with --running, tells what the plug-in did in the
// games running now.
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/check/model/answer.h"
#include "tools/check/model/check_report.h"
#include "tools/check/model/game_beside.h"
#include "tools/check/platform/console_output.h"
#include "tools/check/printers/report_json.h"
#include "tools/check/printers/report_text.h"
#include "tools/check/printers/running_report.h"
#include "tools/check/printers/window_text.h"
#include "tools/check/platform/console_wait.h"
#include "tools/check/model/install_doctor.h"
#include "tools/check/platform/wine_setting.h"
#include "tools/check/text/path_text.h"
#include "tools/check/text/whole_file.h"
#ifdef _WIN32
#include "tools/check/platform/install_actions.h"
#include "tools/check/platform/running_look.h"
#else
#include <cstdlib>

#include "tools/check/model/pe_file.h"
#include "tools/check/model/prefix_setting.h"
#include "tools/check/model/wine_registry_file.h"
#include "tools/check/platform/prefix_in_use.h"
#include "tools/check/platform/steam_files_posix.h"
#include "tools/check/printers/steam_report.h"
#include "tools/check/steam/game_argument.h"
#include "tools/check/steam/steam_check.h"
#include "tools/check/steam/wine_folder_name.h"
#include "text/ascii_case.h"
#include "tools/check/text/list_text.h"
#include "tools/check/platform/install_actions.h"
#endif

namespace {

using aa::check::ExitStatus;

// Reads a whole executable file; false with a reason for anything else.
bool ReadExecutable(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                    std::string& error)
{
    using aa::check::FileReadError;
    // The size limit is handed to the reader, which reports an oversized file as TooLarge. bytes
    // is filled only on None and error only on a failure, so a caller must go by the returned
    // bool: the other argument keeps what it held before.
    aa::check::FileRead read = aa::check::ReadWholeFile(path, aa::check::kMaxExecutableFileSize);
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when FileReadError gains one. Until it is handled, such a value ends in false with error
    // unchanged.
    switch (read.error) {
        case FileReadError::None:
            bytes = std::move(read.bytes);
            return true;
        case FileReadError::Missing:
            error = "no such file";
            break;
        case FileReadError::Folder:
            error = "a directory, not an executable";
            break;
        case FileReadError::NotAFile:
            error = "not a regular file";
            break;
        case FileReadError::SizeUnknown:
            error = "cannot read its size";
            break;
        case FileReadError::TooLarge:
            error = "too large for a game executable of this era";
            break;
        case FileReadError::CannotOpen:
            error = "cannot be opened";
            break;
        case FileReadError::ReadFailed:
            error = "read error";
            break;
    }
    return false;
}

// The command line as Main parsed it. Before acting, Main rejects install together with uninstall,
// either of them with json or strict, and running with strict, install, uninstall or a file; the
// functions that take an Options rely on that.
struct Options {
    bool json = false;
    bool strict = false;
    bool install = false;
    bool uninstall = false;
    bool running = false;
    std::string runningTarget;  // --running's process id or executable name ("" for all)
    std::string prefix;         // Linux: --prefix, the Wine prefix of a game outside Steam
};

// --running: the report on the running processes.
ExitStatus RunRunning(const Options& options)
{
#ifdef _WIN32
    // One look gives both the text and the exit status, so the two cannot disagree about a process
    // that starts or ends in between.
    const aa::check::RunningReport report =
        aa::check::LookAtRunningProcesses(options.runningTarget);
    const std::string text = options.json ? aa::check::FormatRunningJson(report)
                                          : aa::check::FormatRunningReport(report);
    std::fputs(text.c_str(), stdout);
    return aa::check::RunningExitStatus(report);
#else
    (void)options;
    // The refusal goes to standard error, so a caller that reads JSON from standard output gets
    // nothing there instead of a text it cannot parse.
    std::fputs(
        "anyaspect-check: --running looks inside the game's Windows processes, which this "
        "Linux build cannot do: run the Windows build, anyaspect-check.exe --running, under "
        "the game's own Proton or Wine while the game runs (the README shows the command "
        "line)\n",
        stderr);
    return ExitStatus::Unreadable;
#endif
}

// --install and --uninstall: the text of what was done, Clean, or why not, NotInstalled.
ExitStatus InstallOrUninstall(const std::filesystem::path& path, const Options& options)
{
#ifdef _WIN32
    aa::check::InstallResult result;
    // An uninstall works from the path alone and does not read the executable here, so a missing
    // or damaged game file does not stop it at this point.
    if (options.uninstall) {
        result = aa::check::UninstallRelease(std::filesystem::absolute(path));
    } else {
        // An install has to read and map the executable, because its imported DLL names go to
        // InstallRelease. Each failure on the way returns before that call, so nothing has been
        // written by then.
        std::vector<uint8_t> bytes;
        std::string error;
        if (!ReadExecutable(path, bytes, error)) {
            std::fprintf(stderr, "anyaspect-check: %s: %s\n", aa::check::PathText(path).c_str(),
                         error.c_str());
            return ExitStatus::NotInstalled;
        }
        const aa::check::MapResult mapped = aa::check::MapPeFile(bytes);
        if (!mapped.ok) {
            std::fprintf(stderr, "anyaspect-check: %s: %s\n", aa::check::PathText(path).c_str(),
                         mapped.error.c_str());
            return ExitStatus::NotInstalled;
        }
        // A launcher beside the game it starts: the plug-in would wait inside the launcher.
        const bool gameCode =
            aa::check::CheckImage(mapped.image).verdict != aa::check::Verdict::UnknownHost;
        // Three cases follow. With game code the install goes ahead. Without it but with a known
        // game beside it, the install is refused and the advice names that game. Without either,
        // it goes ahead and the note below is added.
        if (!gameCode) {
            if (const auto game = aa::check::FindKnownGameBeside(path)) {
                std::fputs(("not installed, nothing was written: " +
                            aa::check::LauncherAdvice(*game) + "\n")
                               .c_str(),
                           stdout);
                return ExitStatus::NotInstalled;
            }
        }
        result = aa::check::InstallRelease(std::filesystem::absolute(path),
                                           aa::check::ImportedDllNames(mapped.image));
        // The note belongs to a successful install only; after a failure the text is printed just
        // as InstallRelease gave it.
        if (result.ok && !gameCode) {
            result.text += "Note: " + aa::check::NoGameCodeText() + ".\n";
        }
    }
    std::fputs(result.text.c_str(), stdout);
    return result.ok ? ExitStatus::Clean : ExitStatus::NotInstalled;
#else
    (void)path;
    (void)options;
    std::fputs("anyaspect-check: --install and --uninstall run on Windows (or under Wine)\n",
               stderr);
    return ExitStatus::NotInstalled;
#endif
}

// The report; `answer`: what it answered (its installMends: an install mends it).
ExitStatus Run(const std::filesystem::path& path, const Options& options, aa::check::Answer& answer)
{
    const std::string name = aa::check::PathText(path);
    std::vector<uint8_t> bytes;
    std::string error;
    aa::check::MapResult mapped;
    // Reading and mapping share the one test of mapped.ok below. If the read fails, mapped keeps
    // its initial state, so the test relies on ok starting out false, and error holds the read's
    // reason; otherwise the mapper's error replaces it.
    if (ReadExecutable(path, bytes, error)) {
        mapped = aa::check::MapPeFile(bytes);
        error = mapped.error;
    }
    if (!mapped.ok) {
        // The answer is filled on this path too, because Main uses it after Run returns, for the
        // window recap and the install offer. With --json the failure goes to standard output as
        // JSON, while the plain line stays on standard error and does not mix with it.
        answer = aa::check::UnreadableAnswer(error);
        if (options.json) {
            aa::check::WriteText(stdout, aa::check::FormatUnreadableJson(name, answer));
        }
        aa::check::WriteText(stderr, "anyaspect-check: " + name + ": " + error + "\n");
        return ExitStatus::Unreadable;
    }
    // The report is filled step by step and has to be complete before ComposeAnswer reads it: a
    // field set later would not count in the answer. The verdict comes first because it decides
    // whether a game beside the executable is looked for.
    aa::check::CheckReport report = aa::check::CheckImage(mapped.image);
    report.install = aa::check::DiagnoseInstallation(
        path, aa::check::ImportedDllNames(mapped.image),
        aa::check::QueryWineSetting(aa::check::PathText(path.filename())));
    report.strict = options.strict;
    if (report.verdict == aa::check::Verdict::UnknownHost) {
        report.gameBeside = aa::check::FindKnownGameBeside(path);
    }
#ifdef _WIN32
    report.releaseBesideChecker = aa::check::ReleaseBesideChecker();
    // With --json this stays false wherever the checker was started, so the JSON does not depend
    // on how the console was opened. ConsoleIsOwn is then not even asked.
    report.ownWindow = !options.json && aa::check::ConsoleIsOwn();
#endif
    answer = aa::check::ComposeAnswer(report);
    aa::check::WriteText(stdout, options.json ? aa::check::FormatReportJson(name, report, answer)
                                              : aa::check::FormatReport(name, report, answer));
    return aa::check::ExitStatusOf(report);
}

#ifdef _WIN32
// The text ends on the exit status heading because UsageText appends the rows right after it; new
// text belongs above that last line.
constexpr const char* kUsage =
    "usage: anyaspect-check [--json] [--strict] <game.exe>\n"
    "       anyaspect-check --install <game.exe>     install the release beside the checker into "
    "the game's folder\n"
    "       anyaspect-check --uninstall <game.exe>   take it out again\n"
    "       anyaspect-check [--json] --running [PID | game.exe | path]\n"
    "           what the plug-in did in the games running now: in that process, in that game's\n"
    "           processes, or with none, in every process with AnyAspect or of a game it knows\n"
    "       anyaspect-check --version   the version and the commit it was built from\n"
    "Tells whether the AnyAspect plug-in will be loaded into the game and act, and if not the one\n"
    "thing to do; then what it would do to the game executable and what stands around it.\n"
    "Exit status:\n";
#else
// This has to match what LinuxMain accepts: without GAME it lists the games or installs into the
// only one, while --uninstall needs a GAME. As in the Windows text, the last line is the heading
// for the rows UsageText adds.
constexpr const char* kUsage =
    "usage: anyaspect-check [--json]\n"
    "           every game in the Steam libraries that the plug-in can adapt, with its answer\n"
    "       anyaspect-check [--json] [--strict] GAME\n"
    "       anyaspect-check --install [GAME]   install the release beside the checker into "
    "the game's\n"
    "           folder and the override into its Wine prefix (no GAME: the only game it can "
    "adapt)\n"
    "       anyaspect-check --uninstall GAME   take it out again\n"
    "GAME is a path to the game's executable (it holds a '/' or ends in .exe), a Steam app id, or\n"
    "the name of the game's folder under steamapps/common. A game outside Steam (Lutris, Heroic,\n"
    "Bottles, plain Wine): its path with --prefix DIR, the Wine prefix that runs it (else\n"
    "WINEPREFIX, else ~/.wine), and WINEDLLOVERRIDES as the game gets it in the environment.\n"
    "       anyaspect-check --version   the version and the commit it was built from\n"
    "--running looks inside the game's Windows processes: run the Windows build, under the game's\n"
    "own Proton or Wine, for it.\n"
    "Tells whether the AnyAspect plug-in will be loaded into the game and act under Proton or "
    "Wine,\n"
    "and if not the one thing to do; then what it would do to the game executable.\n"
    "Exit status:\n";
#endif

// The usage and the exit statuses, one line each.
std::string UsageText()
{
    // The rows come from kExitStatusRows, so a status added there appears in the help without an
    // edit here. Code 0 with the meaning M becomes two blanks, 0, two blanks and M.
    std::string text = kUsage;
    for (const aa::check::ExitStatusRow& row : aa::check::kExitStatusRows) {
        text += "  " + std::to_string(aa::check::ExitCode(row.status)) + "  " + row.meaning + "\n";
    }
    return text;
}

// Usage on request: on standard output, exit 0.
ExitStatus Help()
{
    // Unlike Usage, this does not wait for a key: the text was asked for by option.
    aa::check::WriteText(stdout, UsageText());
    return ExitStatus::Clean;
}

// Answers a command line that cannot be carried out. The text is written before the wait, so a
// window opened by a double click stays up long enough to be read. The status is UsageError
// whichever text was shown, and callers return it directly.
ExitStatus Usage()
{
    if (aa::check::ConsoleIsOwn()) {
        // Double-clicked without a file: the player's way in, not the developer usage.
        aa::check::WriteText(stdout, aa::check::NoFileDroppedText());
    } else {
        aa::check::WriteText(stderr, UsageText());
    }
    aa::check::WaitForKeyIfConsoleIsOwn();
    return ExitStatus::UsageError;
}

// A shortcut named instead of the game's executable: said, and nothing else done (an install
// or uninstall is not done; a check has no executable to read).
ExitStatus Shortcut(const std::filesystem::path& path, bool installing)
{
    // The text is given the file name without its folder. It is written before the wait, since a
    // window of the checker's own closes once the program ends.
    aa::check::WriteText(stdout,
                         aa::check::ShortcutDroppedText(aa::check::PathText(path.filename())));
    aa::check::WaitForKeyIfConsoleIsOwn();
    return installing ? ExitStatus::NotInstalled : ExitStatus::Unreadable;
}

#ifndef _WIN32
// The Linux build: Steam's games found from the player's home, the answer under Proton per
// launch group, a game outside Steam in the prefix --prefix or WINEPREFIX names.

std::string EnvironmentText(const char* name)
{
    // getenv returns null for an unset variable, and building a string from null is undefined,
    // hence the test. Unset and empty become the same empty string.
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Keeps unset (nullopt) apart from set but empty (an empty string), a difference EnvironmentText
// drops. OutsideSteamSetting needs it to pass WINEDLLOVERRIDES on as the environment has it.
std::optional<std::string> EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// The executable read and mapped; false with the reason on standard error.
bool MapExecutable(const std::filesystem::path& path, aa::check::MapResult& mapped)
{
    // mapped is assigned only after a successful read, so the caller has to pass a fresh one whose
    // ok is false. The line on standard error then names whichever step failed.
    std::vector<uint8_t> bytes;
    std::string error;
    if (ReadExecutable(path, bytes, error)) {
        mapped = aa::check::MapPeFile(bytes);
        error = mapped.error;
    }
    if (!mapped.ok) {
        aa::check::WriteText(stderr,
                             "anyaspect-check: " + aa::check::PathText(path) + ": " + error + "\n");
    }
    return mapped.ok;
}

// The Steam app whose game folder holds `path`, if any.
const aa::check::SteamApp* AppHolding(const aa::check::SteamLayout& layout,
                                      const std::filesystem::path& path)
{
    std::error_code error;
    // Links are resolved on both sides before comparing, so a Steam folder reached by two names
    // still matches. The weak form accepts a file that no longer exists, which an uninstall can
    // meet.
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    if (error) {
        return nullptr;
    }
    for (const aa::check::SteamApp& app : layout.apps) {
        const std::filesystem::path folder =
            std::filesystem::weakly_canonical(app.GameFolder(), error);
        // An app whose folder cannot be resolved is passed over, so one broken entry does not hide
        // the others.
        if (error) {
            continue;
        }
        // The added slash makes the comparison end at a folder boundary. Without it, /common/Game
        // would match /common/Game 2/a.exe and the wrong app would be returned.
        const std::string text = folder.string() + "/";
        if (real.string().starts_with(text)) {
            return &app;
        }
    }
    return nullptr;
}

// Steam's files that could not be read: said once, on standard error. What the others give is
// still found; Steam's own files are never written.
void SayProblems(const aa::check::SteamLayout& layout)
{
    for (const aa::check::SteamProblem& problem : layout.problems) {
        aa::check::WriteText(stderr, "anyaspect-check: " + problem.file + ": " + problem.what +
                                         "; read as far as that, the file left as it is\n");
    }
}

// One checked Steam game, as the list, the report and the install take it. app is a borrowed
// pointer into the layout's apps, so LinuxMain keeps the layout alive until the command ends. An
// uninstall by path leaves imports empty.
struct SteamGame {
    const aa::check::SteamApp* app = nullptr;
    std::filesystem::path exe;
    std::vector<std::string> imports;
    aa::check::SteamCheck check;
};

// The Steam game of `app` through its executable `exe`, checked; false when the executable
// cannot be read.
bool CheckSteamApp(const aa::check::SteamFiles& files, const aa::check::SteamApp& app,
                   const std::filesystem::path& exe, SteamGame& game)
{
    aa::check::MapResult mapped;
    if (!MapExecutable(exe, mapped)) {
        return false;
    }
    game.app = &app;
    game.exe = exe;
    game.imports = aa::check::ImportedDllNames(mapped.image);
    aa::check::CheckReport report = aa::check::CheckImage(mapped.image);
    // An executable with an UnknownHost verdict may be a launcher, so the known game beside it is
    // put in the report before CheckSteamGame works from it.
    if (report.verdict == aa::check::Verdict::UnknownHost) {
        report.gameBeside = aa::check::FindKnownGameBeside(exe);
    }
    game.check = aa::check::CheckSteamGame(files, app, exe, game.imports, report);
    return true;
}

// Every game of the Steam libraries that the plug-in can adapt: the first executable of its
// folder (or one folder down) that is a game it knows.
std::vector<SteamGame> AdaptableGames(const aa::check::SteamFiles& files,
                                      const aa::check::SteamLayout& layout)
{
    std::vector<SteamGame> games;
    for (const aa::check::SteamApp& app : layout.apps) {
        const std::vector<std::filesystem::path> known = aa::check::KnownGamesIn(app.GameFolder());
        SteamGame game;
        // KnownGamesIn may find several executables, of which the first stands for the app. An app
        // without one, or whose first cannot be read, gives no entry; the read failure is told on
        // standard error by MapExecutable.
        if (!known.empty() && CheckSteamApp(files, app, known.front(), game)) {
            games.push_back(std::move(game));
        }
    }
    return games;
}

std::vector<aa::check::SteamListEntry> ListEntries(const std::vector<SteamGame>& games)
{
    std::vector<aa::check::SteamListEntry> entries;
    for (const SteamGame& game : games) {
        // The first launch group speaks for the whole game in the list. front() needs a group to
        // be there, so CheckSteamGame has to give at least one.
        const aa::check::LaunchAnswer& first = game.check.launches.front();
        entries.push_back({game.app->appid, game.app->name, aa::check::PathText(game.exe),
                           first.answer, first.predicted});
    }
    return entries;
}

// Before anything is written into a prefix: no program of it may run (Wine would write its own
// registry over the change). Empty when the prefix is free, else the refusal.
std::string PrefixRefusal(const std::string& prefix)
{
    std::error_code error;
    // The error code form does not throw: a failed lookup gives false and is refused like a prefix
    // that does not exist.
    if (!std::filesystem::is_directory(prefix, error)) {
        return "the Wine prefix " + prefix +
               " does not exist yet: start the game once, close it, then run this again";
    }
    const aa::check::PrefixUse use = aa::check::LookAtPrefixUse(prefix);
    if (use.state == aa::check::PrefixUse::State::InUse) {
        // Builds the names for the message, with a comma between them: a, b and c give "a, b, c".
        std::string users;
        for (const std::string& user : use.users) {
            users += (users.empty() ? "" : ", ") + user;
        }
        return "a program of the Wine prefix " + prefix + " runs (" + users +
               "): close the game, then run this again";
    }
    // An unclear state is refused as well. Going on could let a running Wine write its registry
    // over the change, and the install would seem done without being so.
    if (use.state == aa::check::PrefixUse::State::CannotTell) {
        return "cannot tell whether a program of the Wine prefix " + prefix + " runs (" + use.why +
               "): close the game, then run this again";
    }
    return "";
}

// The account-by-account lines after an install into a Steam game: each launch group's answer
// as the game now stands, with the launch options to paste where they keep the loader out.
std::string AfterInstallLines(const aa::check::SteamFiles& files, const SteamGame& game)
{
    // The check is made again because the answers in game.check describe the state before the
    // install. The copy keeps the caller's game as it was, and the old report is passed in so the
    // executable need not be mapped again.
    SteamGame now = game;
    now.check = aa::check::CheckSteamGame(files, *game.app, game.exe, game.imports,
                                          game.check.launches.front().report);
    std::string out;
    for (const aa::check::LaunchAnswer& launch : now.check.launches) {
        // Names the launch group: "Steam" when it lists no accounts, "Steam account" for one and
        // "Steam accounts" for more, followed by their names.
        const std::string who =
            launch.accounts.empty()
                ? std::string("Steam")
                : std::string(launch.accounts.size() > 1 ? "Steam accounts " : "Steam account ") +
                      aa::check::ListText(launch.accounts, "");
        out += who + ": " + launch.answer.summary + "\n";
        // Only notes on launch options and on what could not be predicted are repeated. They are
        // known by their first words, so a change of wording where they are made has to be made
        // here too, or they vanish from this text.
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

// The step shared by Steam games and games outside Steam. It prints nothing itself: the text goes
// back through the last argument, so the caller can add to it. Imports matter to an install only;
// for an uninstall the list may be empty.
ExitStatus InstallInto(const std::filesystem::path& exe, const std::vector<std::string>& imports,
                       const aa::check::InstallContext& context, bool uninstall, std::string& text)
{
    const aa::check::InstallResult result =
        uninstall ? aa::check::UninstallRelease(std::filesystem::absolute(exe), context)
                  : aa::check::InstallRelease(std::filesystem::absolute(exe), imports, context);
    text = result.text;
    return result.ok ? ExitStatus::Clean : ExitStatus::NotInstalled;
}

// --install or --uninstall for a Steam game.
ExitStatus InstallSteamGame(const aa::check::SteamFiles& files, const SteamGame& game,
                            bool uninstall)
{
    const aa::check::LaunchAnswer& first = game.check.launches.front();
    // Stops an install whose first launch group has the answer NotLoaded and does not run under
    // Wine, before the prefix is even looked at. Taking files out again is not held back by this.
    if (!uninstall && first.answer.status == aa::check::AnswerStatus::NotLoaded &&
        !first.wine.underWine) {
        aa::check::WriteText(stdout,
                             "not installed, nothing was written: " + first.answer.summary + "\n");
        return ExitStatus::NotInstalled;
    }
    // Asked for both directions, since an uninstall changes the prefix as well. It stands ahead of
    // InstallInto so that the words "nothing was changed" hold.
    if (const std::string refusal = PrefixRefusal(game.app->Prefix()); !refusal.empty()) {
        aa::check::WriteText(stdout, std::string(uninstall ? "not uninstalled" : "not installed") +
                                         ", nothing was changed: " + refusal + "\n");
        return ExitStatus::NotInstalled;
    }
    aa::check::InstallContext context;
    // The setting of the first launch group decides how the install is made. Accounts in other
    // groups may differ, which is why AfterInstallLines goes through them all afterwards.
    context.wine = first.wine;
    context.prefix = game.app->Prefix();
    // Marks the prefix as this game's own. The context OutsideSteam builds leaves the flag at its
    // default, since a prefix there, such as ~/.wine, may hold other programs.
    context.ownPrefix = true;
    context.loadedWithoutOverride = aa::check::NamesLoadedWithoutOverride(first.wine);
    std::string text;
    const ExitStatus status = InstallInto(game.exe, game.imports, context, uninstall, text);
    aa::check::WriteText(stdout, text);
    if (status == ExitStatus::Clean && !uninstall) {
        aa::check::WriteText(stdout, AfterInstallLines(files, game));
    }
    return status;
}

// The overrides a game outside Steam gets: its prefix's user.reg and WINEDLLOVERRIDES as this
// process has it (the game started from the same environment).
aa::check::WineSetting OutsideSteamSetting(const std::string& prefix, const std::string& exeName)
{
    const aa::check::RealSteamFiles files;
    // The read is limited to kWineRegistryMaxBytes. Whatever the reason a read fails, empty text
    // takes its place below, so a prefix without a user.reg yet can still be checked.
    const aa::check::FileText userReg =
        files.Read(prefix + "/user.reg", aa::check::kWineRegistryMaxBytes);
    return aa::check::PrefixWineSetting(
               userReg.status == aa::check::FileText::Status::Read ? userReg.text : "", prefix,
               exeName, EnvironmentValue("WINEDLLOVERRIDES"), "Wine")
        .wine;
}

// The prefix of a game outside Steam: --prefix, else WINEPREFIX, else Wine's own ~/.wine.
std::string OutsidePrefix(const Options& options)
{
    if (!options.prefix.empty()) {
        return options.prefix;
    }
    // The order is the rule: the option beats the variable, and the variable beats the default. An
    // empty variable falls through to the default, so HOME=/home/player gives /home/player/.wine.
    const std::string variable = EnvironmentText("WINEPREFIX");
    return variable.empty() ? EnvironmentText("HOME") + "/.wine" : variable;
}

// A game outside Steam: the report, or the install into its folder and prefix.
ExitStatus OutsideSteam(const std::filesystem::path& path, const Options& options)
{
    // The prefix is settled first, because the overrides, the folder name, the check for running
    // programs and the install all have to speak of the same one.
    const std::string prefix = OutsidePrefix(options);
    aa::check::WineSetting wine = OutsideSteamSetting(prefix, aa::check::PathText(path.filename()));
    {
        // The game's folder as the store of shared overrides in the prefix lists it.
        const aa::check::RealSteamFiles files;
        // The path is made absolute before parent_path, since a bare a.exe would have an empty
        // parent. If RealFolder gives no answer, this absolute folder is used in its place.
        const std::string folder =
            aa::check::PathText(std::filesystem::absolute(path).parent_path());
        wine.gameFolder =
            aa::check::WineFolderName(files, prefix, files.RealFolder(folder).value_or(folder));
    }
    aa::check::MapResult mapped;
    // The order of the two tests matters: for an uninstall MapExecutable is not called, so an
    // unreadable game file causes no error. Otherwise a failure ends here, as NotInstalled for an
    // install and Unreadable for a check.
    if (!options.uninstall && !MapExecutable(path, mapped)) {
        if (options.json && !options.install) {
            aa::check::WriteText(
                stdout, aa::check::FormatUnreadableJson(aa::check::PathText(path),
                                                        aa::check::UnreadableAnswer(mapped.error)));
        }
        return options.install ? ExitStatus::NotInstalled : ExitStatus::Unreadable;
    }
    const std::vector<std::string> imports =
        options.uninstall ? std::vector<std::string>{} : aa::check::ImportedDllNames(mapped.image);
    if (options.install || options.uninstall) {
        if (const std::string refusal = PrefixRefusal(prefix); !refusal.empty()) {
            aa::check::WriteText(
                stdout, std::string(options.uninstall ? "not uninstalled" : "not installed") +
                            ", nothing was changed: " + refusal + "\n");
            return ExitStatus::NotInstalled;
        }
        // Filled from the same prefix and setting the check uses, so the install changes the
        // prefix that was just found free.
        aa::check::InstallContext context;
        context.wine = wine;
        context.prefix = prefix;
        context.loadedWithoutOverride = aa::check::NamesLoadedWithoutOverride(wine);
        std::string text;
        const ExitStatus status = InstallInto(path, imports, context, options.uninstall, text);
        aa::check::WriteText(stdout, text);
        return status;
    }
    aa::check::CheckReport report = aa::check::CheckImage(mapped.image);
    report.install = aa::check::DiagnoseInstallation(path, imports, wine);
    report.strict = options.strict;
    if (report.verdict == aa::check::Verdict::UnknownHost) {
        report.gameBeside = aa::check::FindKnownGameBeside(path);
    }
    const aa::check::Answer answer = aa::check::ComposeAnswer(report);
    const std::string name = aa::check::PathText(path);
    aa::check::WriteText(stdout, options.json ? aa::check::FormatReportJson(name, report, answer)
                                              : aa::check::FormatReport(name, report, answer));
    return aa::check::ExitStatusOf(report);
}

// A Steam game named by GAME (or found alone for --install): the report, or the install.
ExitStatus SteamGameCommand(const aa::check::SteamFiles& files, const SteamGame& game,
                            const Options& options)
{
    if (options.install || options.uninstall) {
        return InstallSteamGame(files, game, options.uninstall);
    }
    const aa::check::LaunchAnswer& first = game.check.launches.front();
    const std::string name = aa::check::PathText(game.exe);
    // strict is set on a copy, since game is const. It counts in the exit status and goes into the
    // JSON report; the text report is made from game.check and does not get it.
    aa::check::CheckReport report = first.report;
    report.strict = options.strict;
    aa::check::WriteText(stdout, options.json ? aa::check::FormatReportJson(
                                                    name, report, first.answer, game.check.launches)
                                              : aa::check::FormatSteamGameReport(name, game.check));
    return aa::check::ExitStatusOf(report);
}

// Resolves what the player named and hands it on. Without GAME it lists the games or installs into
// the only one; an app id or folder name becomes a Steam game; a path becomes a Steam game if an
// app's folder holds it, else a game outside Steam. files and layout live here for the whole
// command, as the SteamGame pointers need.
ExitStatus LinuxMain(const char* file, const Options& options)
{
    const aa::check::RealSteamFiles files;
    const aa::check::SteamLayout layout =
        aa::check::FindSteamLayout(files, EnvironmentText("HOME"));
    SayProblems(layout);
    if (file == nullptr) {
        // Neither makes sense without a named game: nothing is taken out on a guess, and --prefix
        // speaks of a game outside Steam.
        if (options.uninstall || !options.prefix.empty()) {
            return Usage();
        }
        if (layout.roots.empty()) {
            // Usage runs first and its status is kept, so the line with the actual cause comes
            // last, below the long text, where it is seen in a terminal.
            const ExitStatus status = Usage();
            aa::check::WriteText(stderr, "anyaspect-check: no Steam folder under " +
                                             EnvironmentText("HOME") +
                                             ": name the game's executable\n");
            return status;
        }
        std::vector<SteamGame> games = AdaptableGames(files, layout);
        if (options.install) {
            // One candidate is no choice, so it is taken. With two or more the player must name an
            // app id, and with none there is nothing to do; either way the list is shown and
            // nothing is written.
            if (games.size() == 1) {
                return InstallSteamGame(files, games.front(), false);
            }
            aa::check::WriteText(stdout, aa::check::FormatSteamList(ListEntries(games)));
            aa::check::WriteText(stdout, games.empty()
                                             ? "not installed: no game to install into\n"
                                             : "not installed: name the game, by its app id: "
                                               "./anyaspect-check --install <appid>\n");
            return ExitStatus::NotInstalled;
        }
        aa::check::WriteText(stdout, options.json
                                         ? aa::check::FormatSteamListJson(ListEntries(games))
                                         : aa::check::FormatSteamList(ListEntries(games)));
        return ExitStatus::Clean;
    }
    const aa::check::GameArgument argument = aa::check::ResolveGameArgument(layout, file);
    // Failures below are told apart by this: a refused install or uninstall gives NotInstalled,
    // and a check gives the status for its cause, such as UnknownHost or Unreadable.
    const bool changing = options.install || options.uninstall;
    switch (argument.kind) {
        case aa::check::GameArgument::Kind::Ambiguous:
        case aa::check::GameArgument::Kind::NotFound:
            aa::check::WriteText(stderr, "anyaspect-check: " + argument.message + "\n");
            return changing ? ExitStatus::NotInstalled : ExitStatus::UsageError;
        case aa::check::GameArgument::Kind::App: {
            // The prefix of a Steam app comes from the app itself, so a second one on the command
            // line is rejected and not quietly dropped.
            if (!options.prefix.empty()) {
                return Usage();
            }
            const aa::check::SteamApp& app = *argument.apps.front();
            // An app id names a folder and not a file, so the executable has to be found. The
            // first known one is used, as in AdaptableGames, so the list and this command speak of
            // the same file.
            const std::vector<std::filesystem::path> known =
                aa::check::KnownGamesIn(app.GameFolder());
            if (known.empty()) {
                aa::check::WriteText(stdout, "unsupported: no executable in " + app.GameFolder() +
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
        case aa::check::GameArgument::Kind::Path:
            break;
    }
    const std::filesystem::path path(argument.path);
    if (aa::check::IsShortcutName(aa::check::PathText(path.filename()))) {
        return Shortcut(path, changing);
    }
    // --prefix wins over the library search: with it, even a file in a Steam folder is handled as
    // a game outside Steam, in the prefix named. Without it, a null result means that no app's
    // folder holds the path.
    const aa::check::SteamApp* app = options.prefix.empty() ? AppHolding(layout, path) : nullptr;
    if (app == nullptr) {
        return OutsideSteam(path, options);
    }
    SteamGame game;
    // Fills the SteamGame by hand because CheckSteamApp would fail on an executable that cannot be
    // read. CheckSteamGame is still needed: InstallSteamGame reads the first launch group's Wine
    // setting from its result.
    if (options.uninstall) {
        game.app = app;
        game.exe = path;
        game.check = aa::check::CheckSteamGame(files, *app, path, {}, aa::check::CheckReport{});
        return InstallSteamGame(files, game, true);
    }
    if (!CheckSteamApp(files, *app, path, game)) {
        return changing ? ExitStatus::NotInstalled : ExitStatus::Unreadable;
    }
    return SteamGameCommand(files, game, options);
}
#endif

// True when the argument (char or wchar_t text) is `option` exactly.
template <class Char>
bool Is(const Char* arg, std::string_view option)
{
    // A shorter argument ends at its terminating zero, which differs from the next character of
    // option, so the loop does not read past it: for "--js" against "--json" it stops at the zero.
    // The last test turns away a longer one such as "--jsonx". The cast needs option to be plain
    // ASCII.
    for (const char c : option) {
        if (*arg++ != static_cast<Char>(c)) {
            return false;
        }
    }
    return *arg == 0;
}

// Parses the arguments, rejects pairs that cannot go together, then runs one command. Char is
// wchar_t on Windows and char elsewhere, so both entry points share this code. Exceptions from a
// command are caught here and become an exit status with a line on standard error.
template <class Char>
ExitStatus Main(int argc, Char** argv)
{
    Options options;
    const Char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const Char* arg = argv[i];
        if (Is(arg, "--json")) {
            options.json = true;
        } else if (Is(arg, "--strict")) {
            options.strict = true;
        } else if (Is(arg, "--help") || Is(arg, "-h")) {
            // Answered at once, so later arguments are not looked at. Earlier ones are: "a.exe
            // b.exe --help" fails on the second file before it gets here.
            return Help();
        } else if (Is(arg, "--version")) {
            aa::check::WriteText(stdout, aa::check::VersionText());
            return ExitStatus::Clean;
        } else if (Is(arg, "--install")) {
            options.install = true;
        } else if (Is(arg, "--uninstall")) {
            options.uninstall = true;
        } else if (Is(arg, "--running")) {
            options.running = true;
            // The target is optional, so the next argument is taken only if it does not begin with
            // a dash. "--running 1234 --json" looks at 1234, while "--running --json" keeps the
            // empty target and still reads --json. The step of i keeps the target from being read
            // again as a file.
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                const std::basic_string<Char> target = argv[++i];
                options.runningTarget = aa::check::PathText(std::filesystem::path(target));
            }
#ifndef _WIN32
        } else if (Is(arg, "--prefix")) {
            // A missing value or a second --prefix gives the usage. The value itself is taken as
            // it stands, even with a leading dash. The assignment compiles only where Char is
            // char, so the branch is kept out of the Windows build.
            if (i + 1 >= argc || !options.prefix.empty()) {
                return Usage();
            }
            options.prefix = argv[++i];
#endif
        } else if (file == nullptr) {
            file = argv[i];
        } else {
            return Usage();
        }
    }
    if (options.running) {
        // --json is the one report option that goes with --running. A file before it is refused,
        // since the target has to follow the option.
        if (file != nullptr || options.strict || options.install || options.uninstall) {
            return Usage();
        }
        // Set before the try, so an exception leaves Unreadable standing: RunRunning's result is
        // assigned only if it returns.
        ExitStatus status = ExitStatus::Unreadable;
        try {
            status = RunRunning(options);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "anyaspect-check: --running: %s\n", e.what());
        }
        return status;
    }
#ifndef _WIN32
    // Has to come before LinuxMain, which does not test these pairs. No file is needed here,
    // unlike on Windows, because the Linux build can find the games itself.
    if ((options.install && options.uninstall) ||
        ((options.install || options.uninstall) && (options.json || options.strict))) {
        return Usage();
    }
    try {
        // File system calls without an error code, such as absolute, can throw; the catch turns
        // that into a message and a status that fits the request. Both ways out return, so the
        // steps below are for Windows.
        return LinuxMain(file, options);
    } catch (const std::exception& e) {
        aa::check::WriteText(stderr, std::string("anyaspect-check: ") + e.what() + "\n");
        return options.install || options.uninstall ? ExitStatus::NotInstalled
                                                    : ExitStatus::Unreadable;
    }
#endif
    // The same pairs are refused as on Linux, and here a file is required as well. Past this point
    // file is not null, which the path below depends on.
    if (file == nullptr || (options.install && options.uninstall) ||
        ((options.install || options.uninstall) && (options.json || options.strict))) {
        return Usage();
    }
    const std::filesystem::path path(file);
    // Tested before anything is read, because a shortcut is not the game's executable and would
    // only give a puzzling read error.
    if (aa::check::IsShortcutName(aa::check::PathText(path.filename()))) {
        return Shortcut(path, options.install || options.uninstall);
    }
    if (options.install || options.uninstall) {
        // Has a handler of its own because a failed change must end in NotInstalled, not in the
        // Unreadable that a failed check gives.
        try {
            return InstallOrUninstall(path, options);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "anyaspect-check: %s: %s\n", aa::check::PathText(path).c_str(),
                         e.what());
            return ExitStatus::NotInstalled;
        }
    }
    // Both are declared outside the try because they are used after it. If Run throws, status
    // stays Unreadable and each handler puts its reason into answer, so the recap does not show a
    // half-filled one.
    ExitStatus status = ExitStatus::Unreadable;
    aa::check::Answer answer;
    try {
        // The bad_alloc handler has to come before the one for std::exception, its base class, or
        // it would not be reached and the player would see the library's wording instead of the
        // plain reason.
        status = Run(path, options, answer);
    } catch (const std::bad_alloc&) {
        answer = aa::check::UnreadableAnswer("too large to map in memory");
        aa::check::WriteText(stderr, "anyaspect-check: " + aa::check::PathText(path) +
                                         ": too large to map in memory\n");
    } catch (const std::exception& e) {
        answer = aa::check::UnreadableAnswer(e.what());
        aa::check::WriteText(
            stderr, "anyaspect-check: " + aa::check::PathText(path) + ": " + e.what() + "\n");
    }
#ifdef _WIN32
    // Dropped on the checker: the install is offered, never made unasked, and only with the
    // release's files beside the checker.
    if (!options.json && aa::check::ConsoleIsOwn()) {
        // The window shows its last rows: the answer again, just above the key prompt.
        aa::check::WriteText(stdout, aa::check::FormatWindowRecap(answer));
    }
    // All four must hold: text output, an answer an install would mend, a window of the checker's
    // own, and the release at hand. The question is not asked from a shell, where it would block a
    // script.
    if (!options.json && answer.installMends && aa::check::ConsoleIsOwn() &&
        aa::check::ReleaseBesideChecker()) {
        // Pushes out the buffered report before the program waits for a key, so the player sees
        // what the question is about.
        std::fflush(stdout);
        if (!aa::check::AskToInstallIfConsoleIsOwn()) {
            return status;  // any other key: close
        }
        // A fresh Options with install alone, as Main would build it for --install. The result
        // text is printed by the call, but the status returned below stays that of the check,
        // which describes the game before the install.
        Options install;
        install.install = true;
        InstallOrUninstall(path, install);
    }
#endif
    // Skipped with --json, so a program that reads the output is not kept waiting for a key. The
    // flush comes first for the same reason as above: the text must be visible during the wait.
    if (!options.json) {
        std::fflush(stdout);
        aa::check::
            WaitForKeyIfConsoleIsOwn();  // dropped on the checker in Explorer: let the player read
    }
    return status;
}

}  // namespace

#ifdef _WIN32
// Wide arguments, so a path the ANSI code page cannot hold still opens.
int wmain(int argc, wchar_t** argv)
{
    return aa::check::ExitCode(Main(argc, argv));
}
#else
// Uses the same Main as the wide entry point, here with char arguments. ExitCode turns the status
// into the number that the usage text lists.
int main(int argc, char** argv)
{
    return aa::check::ExitCode(Main(argc, argv));
}
#endif
