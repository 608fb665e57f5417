// The DLL overrides a Steam game gets under Proton, in the form the checker judges under Wine
// (WineSetting, wine_overrides.h): the WINEDLLOVERRIDES that Proton composes
// (proton_overrides.h) and the registry overrides of the game's prefix, read from its user.reg
// by the model's reader of a prefix (prefix_setting.h), the one a game outside Steam gets too.
// One judgement for both: the Linux build over these files and the Windows build under the same
// prefix and environment agree. Platform-neutral.
#pragma once

#include <string>
#include <string_view>

#include "tools/check/model/prefix_setting.h"
#include "tools/check/steam/proton_overrides.h"

namespace aa::check {

using ProtonSetting = PrefixSetting;

// For a prediction of a known Proton (ProtonTool::Proton). `userReg` is the prefix's user.reg
// as read (empty when the prefix has none yet: Proton makes it at the first start); `prefix`
// the prefix's folder; `exeName` the game's file name ("game.exe").
ProtonSetting ProtonWineSetting(const ProtonPrediction& prediction, std::string_view userReg,
                                const std::string& prefix, const std::string& exeName);

}  // namespace aa::check
