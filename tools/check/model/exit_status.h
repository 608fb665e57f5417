// The checker's exit statuses, one set for every way it runs (a report on a game, --install and
// --uninstall, --running): main.cpp returns them, --help lists them from kExitStatusRows, and
// the README's table is tested against the same rows.
#pragma once

#include <cstdint>

namespace aa::check {

enum class ExitStatus : uint8_t {
    Clean = 0,         // every site found; done; every process shown works
    Partial = 1,       // some sites are missing; a process does not fully work
    UnknownHost = 2,   // not a game the plug-in knows; the process asked for has no plug-in
    Unreadable = 3,    // not a readable 32-bit executable; --running could not look
    Warnings = 4,      // --strict only: every site found, but the installation has warnings
    NotInstalled = 5,  // --install or --uninstall not done
    UsageError = 6,    // the arguments are not understood
};

struct ExitStatusRow {
    ExitStatus status;
    const char* meaning;  // for --help and the README, one line
};

// In the order of their values.
inline constexpr ExitStatusRow kExitStatusRows[] = {
    {ExitStatus::Clean,
     "every site found; --install, --uninstall: done; --running: every process shown works"},
    {ExitStatus::Partial,
     "the plug-in would work partially; --running: a process does not fully work"},
    {ExitStatus::UnknownHost,
     "not a game this plug-in knows; --running: the process asked for has no plug-in or is not "
     "running"},
    {ExitStatus::Unreadable,
     "not a readable 32-bit Windows executable; --running: the look failed"},
    {ExitStatus::Warnings,
     "--strict only: every site found, but the installation has warnings (not loaded included)"},
    {ExitStatus::NotInstalled, "--install, --uninstall: not done (the reason is printed)"},
    {ExitStatus::UsageError, "the arguments are not understood (the usage is printed)"},
};

constexpr int ExitCode(ExitStatus status)
{
    return static_cast<int>(status);
}

static_assert([] {
    int value = 0;
    for (const ExitStatusRow& row : kExitStatusRows) {
        if (ExitCode(row.status) != value++) {
            return false;
        }
    }
    return true;
}());

}  // namespace aa::check
