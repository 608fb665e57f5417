// A DLL of its own holding the settings code: its entry reads the settings beside it.
#include <cwchar>

#include "settings/plugin_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_probe_test_support.h"

extern "C" __declspec(dllexport) void __cdecl ProbeSettings(const char* fileName,
                                                            int32_t skipIntroDefault,
                                                            float fovFactorDefault,
                                                            SettingsProbeResult* result)
{
    aa::SettingsFile settings(fileName);
    result->skipIntro =
        settings.ReadInteger(aa::kSkipIntro.section, aa::kSkipIntro.key, skipIntroDefault);
    result->fovFactor =
        settings.ReadFloat(aa::kFovFactor.section, aa::kFovFactor.key, fovFactorDefault);
    const std::wstring path = settings.Path();
    std::wcsncpy(result->path, path.c_str(), sizeof result->path / sizeof result->path[0] - 1);
    result->path[sizeof result->path / sizeof result->path[0] - 1] = L'\0';
}
