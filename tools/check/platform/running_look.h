// Looks at running processes from the outside, read-only: every 32-bit process the user may
// read (or the one asked for), its modules, and the bytes the report needs, read only from
// committed pages that are neither guard nor no-access pages. Windows only.
#pragma once

#include <string>

#include "tools/check/model/running_model.h"

namespace aa::check {

// `asked` (UTF-8): "" for every process that holds a copy of the plug-in or runs a game the
// plug-in knows; a process id in decimal; an executable's file name ("game.exe" or "game"); or
// its path (any letter case, either slash, under Wine also the Unix path). Names and paths are
// compared as Windows compares file names (file_names.h). Never throws for anything a process
// does.
RunningReport LookAtRunningProcesses(const std::string& asked);

}  // namespace aa::check
