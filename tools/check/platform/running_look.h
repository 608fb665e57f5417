// Looks at running processes from the outside, read-only: every 32-bit process the user may
// read (or the one asked for), its modules, and the bytes the report needs, read only from
// committed pages that are neither guard nor no-access pages. Windows only.
#pragma once

#include <string>

#include "tools/check/model/running_model.h"

namespace aa::check {

// `asked`: "" for every process; a process id in decimal; or an executable's file name
// ("game.exe" or "game", letter case ignored). Never throws for anything a process does.
RunningReport LookAtRunningProcesses(const std::string& asked);

}  // namespace aa::check
