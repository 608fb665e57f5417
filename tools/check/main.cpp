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

#include "tools/check/check_command.h"
#include "tools/check/model/answer.h"
#include "tools/check/model/check_report.h"
#include "tools/check/model/game_beside.h"
#include "tools/check/model/install_doctor.h"
#include "tools/check/platform/console_output.h"
#include "tools/check/platform/console_wait.h"
#include "tools/check/platform/install_actions.h"
#include "tools/check/platform/wine_setting.h"
#include "tools/check/printers/report_json.h"
#include "tools/check/printers/report_text.h"
#include "tools/check/printers/running_report.h"
#include "tools/check/printers/window_text.h"
#include "tools/check/text/path_text.h"
#ifdef _WIN32
#include "tools/check/platform/running_look.h"
#else
#include "tools/check/linux_commands.h"
#endif

namespace {

using aa::check::ExitStatus;

// --running: the report on the running processes.
ExitStatus RunRunning(const aa::check::CheckOptions& options)
{
#ifdef _WIN32
    const aa::check::RunningReport report =
        aa::check::LookAtRunningProcesses(options.runningTarget);
    const std::string text = options.json ? aa::check::FormatRunningJson(report)
                                          : aa::check::FormatRunningReport(report);
    std::fputs(text.c_str(), stdout);
    return aa::check::RunningExitStatus(report);
#else
    (void)options;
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
ExitStatus InstallOrUninstall(const std::filesystem::path& path,
                              const aa::check::CheckOptions& options)
{
#ifdef _WIN32
    aa::check::InstallResult result;
    if (options.uninstall) {
        result = aa::check::UninstallRelease(std::filesystem::absolute(path));
    } else {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!aa::check::ReadExecutable(path, bytes, error)) {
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
ExitStatus Run(const std::filesystem::path& path, const aa::check::CheckOptions& options,
               aa::check::Answer& answer)
{
    const std::string name = aa::check::PathText(path);
    std::vector<uint8_t> bytes;
    std::string error;
    aa::check::MapResult mapped;
    if (aa::check::ReadExecutable(path, bytes, error)) {
        mapped = aa::check::MapPeFile(bytes);
        error = mapped.error;
    }
    if (!mapped.ok) {
        answer = aa::check::UnreadableAnswer(error);
        if (options.json) {
            aa::check::WriteText(stdout, aa::check::FormatUnreadableJson(name, answer));
        }
        aa::check::WriteText(stderr, "anyaspect-check: " + name + ": " + error + "\n");
        return ExitStatus::Unreadable;
    }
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
    report.ownWindow = !options.json && aa::check::ConsoleIsOwn();
#endif
    answer = aa::check::ComposeAnswer(report);
    aa::check::WriteText(stdout, options.json ? aa::check::FormatReportJson(name, report, answer)
                                              : aa::check::FormatReport(name, report, answer));
    return aa::check::ExitStatusOf(report);
}

// True when the argument (char or wchar_t text) is `option` exactly.
template <class Char>
bool Is(const Char* arg, std::string_view option)
{
    for (const char c : option) {
        if (*arg++ != static_cast<Char>(c)) {
            return false;
        }
    }
    return *arg == 0;
}

template <class Char>
ExitStatus Main(int argc, Char** argv)
{
    aa::check::CheckOptions options;
    const Char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const Char* arg = argv[i];
        if (Is(arg, "--json")) {
            options.json = true;
        } else if (Is(arg, "--strict")) {
            options.strict = true;
        } else if (Is(arg, "--help") || Is(arg, "-h")) {
            return aa::check::Help();
        } else if (Is(arg, "--version")) {
            aa::check::WriteText(stdout, aa::check::VersionText());
            return ExitStatus::Clean;
        } else if (Is(arg, "--install")) {
            options.install = true;
        } else if (Is(arg, "--uninstall")) {
            options.uninstall = true;
        } else if (Is(arg, "--running")) {
            options.running = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                const std::basic_string<Char> target = argv[++i];
                options.runningTarget = aa::check::PathText(std::filesystem::path(target));
            }
#ifndef _WIN32
        } else if (Is(arg, "--prefix")) {
            if (i + 1 >= argc || !options.prefix.empty()) {
                return aa::check::Usage();
            }
            options.prefix = argv[++i];
#endif
        } else if (file == nullptr) {
            file = argv[i];
        } else {
            return aa::check::Usage();
        }
    }
    if (options.running) {
        if (file != nullptr || options.strict || options.install || options.uninstall) {
            return aa::check::Usage();
        }
        ExitStatus status = ExitStatus::Unreadable;
        try {
            status = RunRunning(options);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "anyaspect-check: --running: %s\n", e.what());
        }
        return status;
    }
#ifndef _WIN32
    if ((options.install && options.uninstall) ||
        ((options.install || options.uninstall) && (options.json || options.strict))) {
        return aa::check::Usage();
    }
    try {
        return aa::check::LinuxCommand(file, options);
    } catch (const std::exception& e) {
        aa::check::WriteText(stderr, std::string("anyaspect-check: ") + e.what() + "\n");
        return options.install || options.uninstall ? ExitStatus::NotInstalled
                                                    : ExitStatus::Unreadable;
    }
#endif
    if (file == nullptr || (options.install && options.uninstall) ||
        ((options.install || options.uninstall) && (options.json || options.strict))) {
        return aa::check::Usage();
    }
    const std::filesystem::path path(file);
    if (aa::check::IsShortcutName(aa::check::PathText(path.filename()))) {
        return aa::check::Shortcut(path, options.install || options.uninstall);
    }
    if (options.install || options.uninstall) {
        try {
            return InstallOrUninstall(path, options);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "anyaspect-check: %s: %s\n", aa::check::PathText(path).c_str(),
                         e.what());
            return ExitStatus::NotInstalled;
        }
    }
    ExitStatus status = ExitStatus::Unreadable;
    aa::check::Answer answer;
    try {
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
    if (!options.json && answer.installMends && aa::check::ConsoleIsOwn() &&
        aa::check::ReleaseBesideChecker()) {
        std::fflush(stdout);
        if (!aa::check::AskToInstallIfConsoleIsOwn()) {
            return status;  // any other key: close
        }
        aa::check::CheckOptions install;
        install.install = true;
        InstallOrUninstall(path, install);
    }
#endif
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
int main(int argc, char** argv)
{
    return aa::check::ExitCode(Main(argc, argv));
}
#endif
