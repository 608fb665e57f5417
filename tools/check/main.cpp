// anyaspect-check [--json] [--strict] <game.exe>
// Tells what the plug-in would do to a game executable before the game is started with it,
// and what stands around it in the installation.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "tools/check/check_report.h"
#include "tools/check/report_json.h"
#include "tools/check/report_text.h"
#include "tools/check/console_wait.h"
#include "tools/check/install_doctor.h"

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
};

int Run(const std::filesystem::path& path, const Options& options)
{
    const std::string name = aa::check::PathText(path);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, error)) {
        std::fprintf(stderr, "anyaspect-check: %s: %s\n", name.c_str(), error.c_str());
        return static_cast<int>(aa::check::Verdict::Unreadable);
    }
    const aa::check::MapResult mapped = aa::check::MapPeFile(bytes);
    if (!mapped.ok) {
        std::fprintf(stderr, "anyaspect-check: %s: %s\n", name.c_str(), mapped.error.c_str());
        return static_cast<int>(aa::check::Verdict::Unreadable);
    }
    aa::check::CheckReport report = aa::check::CheckImage(mapped.image);
    report.install =
        aa::check::DiagnoseInstallation(path, aa::check::ImportedDllNames(mapped.image));
    report.strict = options.strict;
    const std::string text = options.json ? aa::check::FormatReportJson(name, report)
                                          : aa::check::FormatReport(name, report);
    std::fputs(text.c_str(), stdout);
    return aa::check::ExitStatus(report);
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: anyaspect-check [--json] [--strict] <game.exe>\n"
                 "Tells what the AnyAspect plug-in would do to a game executable and reports on "
                 "its installation.\n"
                 "Exit status: 0 every site found, 1 partial, 2 not a known game, 3 not a readable "
                 "PE32 file,\n"
                 "4 (--strict only) every site found but the installation has warnings.\n");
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
        } else if (file == nullptr) {
            file = argv[i];
        } else {
            return Usage();
        }
    }
    if (file == nullptr) {
        return Usage();
    }
    const std::filesystem::path path(file);
    int status = static_cast<int>(aa::check::Verdict::Unreadable);
    try {
        status = Run(path, options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "anyaspect-check: %s: too large to map in memory\n",
                     aa::check::PathText(path).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "anyaspect-check: %s: %s\n", aa::check::PathText(path).c_str(),
                     e.what());
    }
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
