// anyaspect-check [--json] [--strict] <game.exe> | --help
// anyaspect-check --install <game.exe> | --uninstall <game.exe>
// anyaspect-check [--json] --running [PID | game.exe]
// Tells what the plug-in would do to a game executable before the game is started with it,
// and what stands around it in the installation; installs the release beside the checker into
// the game's folder, or takes it out again; with --running, tells what the plug-in did in the
// games running now.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "tools/check/model/answer.h"
#include "tools/check/model/check_report.h"
#include "tools/check/platform/console_output.h"
#include "tools/check/printers/report_json.h"
#include "tools/check/printers/report_text.h"
#include "tools/check/platform/console_wait.h"
#include "tools/check/model/install_doctor.h"
#include "tools/check/platform/wine_setting.h"
#ifdef _WIN32
#include "tools/check/platform/install_actions_windows.h"
#include "tools/check/platform/running_look.h"
#endif

namespace {

constexpr uintmax_t kMaxFileSize = 512u << 20;

// Reads a whole regular file; false with a reason for anything else.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                   std::string& error)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        error = "no such file";
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        error = "a directory, not an executable";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = "not a regular file";
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFileSize) {
        error = ec ? "cannot read its size" : "too large for a game executable of this era";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be opened";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "read error";
        return false;
    }
    return true;
}

struct Options {
    bool json = false;
    bool strict = false;
    bool install = false;
    bool uninstall = false;
    bool running = false;
    std::string runningTarget;  // --running's process id or executable name ("" for all)
};

// --running: the report on the running processes.
int RunRunning(const Options& options)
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
    std::fputs("anyaspect-check: --running looks at Windows processes; run the Windows build\n",
               stderr);
    return 3;
#endif
}

constexpr int kNotInstalled = 5;

// --install and --uninstall: the text of what was done, exit 0, or why not, exit 5.
int InstallOrUninstall(const std::filesystem::path& path, const Options& options)
{
#ifdef _WIN32
    aa::check::InstallResult result;
    if (options.uninstall) {
        result = aa::check::UninstallRelease(std::filesystem::absolute(path));
    } else {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!ReadWholeFile(path, bytes, error)) {
            std::fprintf(stderr, "anyaspect-check: %s: %s\n", aa::check::PathText(path).c_str(),
                         error.c_str());
            return kNotInstalled;
        }
        const aa::check::MapResult mapped = aa::check::MapPeFile(bytes);
        if (!mapped.ok) {
            std::fprintf(stderr, "anyaspect-check: %s: %s\n", aa::check::PathText(path).c_str(),
                         mapped.error.c_str());
            return kNotInstalled;
        }
        result = aa::check::InstallRelease(std::filesystem::absolute(path),
                                           aa::check::ImportedDllNames(mapped.image));
    }
    std::fputs(result.text.c_str(), stdout);
    return result.ok ? 0 : kNotInstalled;
#else
    (void)path;
    (void)options;
    std::fputs("anyaspect-check: --install and --uninstall run on Windows (or under Wine)\n",
               stderr);
    return kNotInstalled;
#endif
}

// The report; `mendable`: the answer is "not loaded" for a reason an install mends.
int Run(const std::filesystem::path& path, const Options& options, bool& mendable)
{
    const std::string name = aa::check::PathText(path);
    std::vector<uint8_t> bytes;
    std::string error;
    aa::check::MapResult mapped;
    if (ReadWholeFile(path, bytes, error)) {
        mapped = aa::check::MapPeFile(bytes);
        error = mapped.error;
    }
    if (!mapped.ok) {
        if (options.json) {
            aa::check::WriteText(
                stdout, aa::check::FormatUnreadableJson(name, aa::check::UnreadableAnswer(error)));
        }
        aa::check::WriteText(stderr, "anyaspect-check: " + name + ": " + error + "\n");
        return static_cast<int>(aa::check::Verdict::Unreadable);
    }
    aa::check::CheckReport report = aa::check::CheckImage(mapped.image);
    report.install = aa::check::DiagnoseInstallation(
        path, aa::check::ImportedDllNames(mapped.image),
        aa::check::QueryWineSetting(aa::check::PathText(path.filename())));
    report.strict = options.strict;
    const aa::check::Answer answer = aa::check::ComposeAnswer(report);
    aa::check::WriteText(stdout, options.json ? aa::check::FormatReportJson(name, report, answer)
                                              : aa::check::FormatReport(name, report, answer));
    mendable = answer.installMends;
    return aa::check::ExitStatus(report);
}

constexpr const char* kUsage =
    "usage: anyaspect-check [--json] [--strict] <game.exe>\n"
    "       anyaspect-check --install <game.exe>     install the release beside the checker into "
    "the game's folder\n"
    "       anyaspect-check --uninstall <game.exe>   take it out again\n"
    "Tells whether the AnyAspect plug-in will be loaded into the game and act, and if not the one\n"
    "thing to do; then what it would do to the game executable and what stands around it.\n"
    "Exit status: 0 every site found, 1 partial, 2 not a known game, 3 not a readable PE32 file,\n"
    "4 (--strict only) every site found but the installation has warnings (not loaded included);\n"
    "--install and --uninstall: 0 done, 5 not done (the reason is printed).\n";

// Usage on request: on standard output, exit 0.
int Help()
{
    aa::check::WriteText(stdout, kUsage);
    return 0;
}

int Usage()
{
    aa::check::WriteText(stderr, kUsage);
    aa::check::WaitForKeyIfConsoleIsOwn();  // double-clicked without a file: show why
    return 3;
}

template <class Char>
int Main(int argc, Char** argv)
{
    Options options;
    const Char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::basic_string<Char> arg = argv[i];
        if (arg == std::basic_string<Char>{'-', '-', 'j', 's', 'o', 'n'}) {
            options.json = true;
        } else if (arg == std::basic_string<Char>{'-', '-', 's', 't', 'r', 'i', 'c', 't'}) {
            options.strict = true;
        } else if (arg == std::basic_string<Char>{'-', '-', 'h', 'e', 'l', 'p'} ||
                   arg == std::basic_string<Char>{'-', 'h'}) {
            return Help();
        } else if (arg == std::basic_string<Char>{'-', '-', 'i', 'n', 's', 't', 'a', 'l', 'l'}) {
            options.install = true;
        } else if (arg ==
                   std::basic_string<Char>{'-', '-', 'u', 'n', 'i', 'n', 's', 't', 'a', 'l', 'l'}) {
            options.uninstall = true;
        } else if (arg == std::basic_string<Char>{'-', '-', 'r', 'u', 'n', 'n', 'i', 'n', 'g'}) {
            options.running = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                const std::basic_string<Char> target = argv[++i];
                options.runningTarget = aa::check::PathText(std::filesystem::path(target));
            }
        } else if (file == nullptr) {
            file = argv[i];
        } else {
            return Usage();
        }
    }
    if (options.running) {
        if (file != nullptr || options.strict || options.install || options.uninstall) {
            return Usage();
        }
        int status = 3;
        try {
            status = RunRunning(options);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "anyaspect-check: --running: %s\n", e.what());
        }
        return status;
    }
    if (file == nullptr || (options.install && options.uninstall) ||
        ((options.install || options.uninstall) && (options.json || options.strict))) {
        return Usage();
    }
    const std::filesystem::path path(file);
    if (options.install || options.uninstall) {
        try {
            return InstallOrUninstall(path, options);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "anyaspect-check: %s: %s\n", aa::check::PathText(path).c_str(),
                         e.what());
            return kNotInstalled;
        }
    }
    int status = static_cast<int>(aa::check::Verdict::Unreadable);
    bool mendable = false;
    try {
        status = Run(path, options, mendable);
    } catch (const std::bad_alloc&) {
        aa::check::WriteText(stderr, "anyaspect-check: " + aa::check::PathText(path) +
                                         ": too large to map in memory\n");
    } catch (const std::exception& e) {
        aa::check::WriteText(
            stderr, "anyaspect-check: " + aa::check::PathText(path) + ": " + e.what() + "\n");
    }
#ifdef _WIN32
    // Dropped on the checker: the install is offered, never made unasked, and only with the
    // release's files beside the checker.
    if (!options.json && mendable && aa::check::ConsoleIsOwn() &&
        aa::check::ReleaseBesideChecker()) {
        std::fflush(stdout);
        if (!aa::check::AskToInstallIfConsoleIsOwn()) {
            return status;  // any other key: close
        }
        Options install;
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
    return Main(argc, argv);
}
#else
int main(int argc, char** argv)
{
    return Main(argc, argv);
}
#endif
