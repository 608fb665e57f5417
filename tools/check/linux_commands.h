// The Linux build's commands: the Steam games it can adapt, found from the player's home
// (the list, its JSON), GAME read as a path, a Steam app id or a game's folder name, the
// answer under Proton for each group of accounts with the same launch options, a game outside
// Steam in the prefix --prefix or WINEPREFIX names, and --install / --uninstall into the game's
// folder and its prefix's user.reg, refused while a program of that prefix runs.
#pragma once

#include "tools/check/check_command.h"

namespace aa::check {

// `file`: GAME, or null for none.
ExitStatus LinuxCommand(const char* file, const CheckOptions& options);

}  // namespace aa::check
