// What both builds of the checker share on their command line: the options as parsed, the
// executable read whole with the reason when it cannot be, the usage (with the exit statuses,
// one line each) and the answer to a shortcut named instead of the game's executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/check/model/exit_status.h"

namespace aa::check {

struct CheckOptions {
    bool json = false;
    bool strict = false;
    bool install = false;
    bool uninstall = false;
    bool running = false;
    std::string runningTarget;  // --running's process id or executable name ("" for all)
    std::string prefix;         // Linux: --prefix, the Wine prefix of a game outside Steam
};

// Reads a whole executable file; false with a reason for anything else.
bool ReadExecutable(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                    std::string& error);

// The usage and the exit statuses, one line each.
std::string UsageText();

// Usage on request: on standard output, exit Clean.
ExitStatus Help();

// A usage error: the usage on standard error (in a console window of its own, the player's way
// in instead), exit UsageError.
ExitStatus Usage();

// A shortcut named instead of the game's executable: said, and nothing else done (an install
// or uninstall is not done; a check has no executable to read).
ExitStatus Shortcut(const std::filesystem::path& path, bool installing);

}  // namespace aa::check
