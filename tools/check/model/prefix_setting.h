// The DLL overrides a game gets in a Wine prefix, judged from outside Wine: the WINEDLLOVERRIDES
// it starts with and the prefix's user.reg (AppDefaults\<exe>\DllOverrides, DllOverrides, and
// the store of shared overrides, HKCU\Software\AnyAspect\Overrides\<exe>), in the form the
// Wine model judges (WineSetting, wine_overrides.h). The same values the checker reads through
// the registry when it runs under Wine in that prefix, so both builds give one answer. The
// Linux build uses it for a prefix named by --prefix or WINEPREFIX, and Proton's prediction
// for a Steam game's prefix (steam/proton_setting.h). Platform-neutral.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/check/model/wine_overrides.h"

namespace aa::check {

struct PrefixSetting {
    WineSetting wine;
    std::string userRegProblem;  // why user.reg did not read as Wine's; empty when it did
};

// `userReg`: the prefix's user.reg as read (empty when the prefix has none yet); `prefix`: the
// prefix's folder; `exeName`: the game's file name ("game.exe"); `variable`: WINEDLLOVERRIDES
// as the game gets it; `version`: the Wine that runs the game, as far as it is known.
PrefixSetting PrefixWineSetting(std::string_view userReg, const std::string& prefix,
                                const std::string& exeName,
                                const std::optional<std::string>& variable,
                                const std::string& version);

}  // namespace aa::check
