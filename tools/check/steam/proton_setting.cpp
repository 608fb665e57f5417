/*
 * Hands the overrides and tool name of a prediction to PrefixWineSetting, which joins them with
 * the prefix's registry text.
 */
#include "tools/check/steam/proton_setting.h"

namespace aa::check {

ProtonSetting ProtonWineSetting(const ProtonPrediction& prediction, std::string_view userReg,
                                const std::string& prefix, const std::string& exeName)
{
    ProtonSetting proton =
        PrefixWineSetting(userReg, prefix, exeName, prediction.overrides, prediction.toolName);
    return proton;
}

}  // namespace aa::check
