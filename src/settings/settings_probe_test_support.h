// Test support: the entry of a small DLL that holds the settings code, so that a settings
// file is sought beside that DLL just as beside the plug-in.
#pragma once

#include <cstdint>

struct SettingsProbeResult {
    int32_t skipIntro;
    float fovFactor;
    wchar_t path[40000];  // the resolved settings path, NUL-terminated
};

// Constructs a SettingsFile with the file name and reads MAIN/SkipIntro and MAIN/FOVFactor
// with the given defaults.
using ProbeSettingsFunction = void(__cdecl*)(const char* fileName, int32_t skipIntroDefault,
                                             float fovFactorDefault, SettingsProbeResult* result);
