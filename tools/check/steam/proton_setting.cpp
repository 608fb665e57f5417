#include "tools/check/steam/proton_setting.h"

#include "tools/check/model/wine_registry_file.h"

namespace aa::check {

ProtonSetting ProtonWineSetting(const ProtonPrediction& prediction, std::string_view userReg,
                                const std::string& prefix, const std::string& exeName)
{
    ProtonSetting proton;
    WineSetting& setting = proton.wine;
    setting.underWine = true;
    setting.version = prediction.toolName;
    setting.prefix = prefix;
    setting.exeName = exeName;
    setting.variable = prediction.overrides;
    if (userReg.empty()) {
        return proton;
    }
    proton.userRegProblem = CheckRegistryFile(userReg);
    setting.app =
        ReadRegistryStrings(userReg, "Software\\Wine\\AppDefaults\\" + exeName + "\\DllOverrides");
    setting.prefixWide = ReadRegistryStrings(userReg, "Software\\Wine\\DllOverrides");
    return proton;
}

}  // namespace aa::check
