// Whether the checker runs under Wine (ntdll's wine_get_version), and the DLL overrides it
// sees there: its WINEDLLOVERRIDES variable and the registry of the prefix it runs in. Outside
// Windows and on Windows itself: no Wine.
#pragma once

#include <map>
#include <string>

#include "tools/check/model/wine_overrides.h"

namespace aa::check {

// True when Wine's ntdll runs this process.
bool RunsUnderWine();

// What the store of shared overrides (override_store.h) holds for `exeName`, per loader name
// in lower case; empty outside Windows.
std::map<std::string, SharedOverride> ReadOverrideStore(const std::string& exeName);

// The overrides that a game named `exeName` ("game.exe") would get when started from this
// process's environment, in this prefix.
WineSetting QueryWineSetting(const std::string& exeName);

}  // namespace aa::check
