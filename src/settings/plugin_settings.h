// The plug-in's settings, the one list of them: section, key, default and useful range of
// each. The patch routine reads them by it, the checker's settings doctor judges a file by it,
// and the tests' settings probe reads the same keys.
#pragma once

#include <cstdint>

namespace aa {

// One setting of type T (int32_t or float).
template <class T>
struct PluginSetting {
    const char* section;
    const char* key;
    T defaultValue;
    // Values that do what the setting is for: [usefulLow, usefulHigh] for an integer, the open
    // range (usefulLow, usefulHigh) for a float, whose ends do not.
    T usefulLow;
    T usefulHigh;
};

inline constexpr const char* kSettingsSection = "MAIN";

// Non-zero skips the entry routine's body (the intro); 0 plays it. Any non-zero value works as
// 1 does.
inline constexpr PluginSetting<int32_t> kSkipIntro{kSettingsSection, "SkipIntro", 1, 0, 1};

// Factor on the field of view. At 0 or below the view collapses or is mirrored; at 2 the 90
// degrees of the 4:3 view become 180.
inline constexpr PluginSetting<float> kFovFactor{kSettingsSection, "FOVFactor", 1.0f, 0.0f, 2.0f};

// Every key, in the order the patch routine reads them.
inline constexpr const char* kSettingKeys[] = {kSkipIntro.key, kFovFactor.key};

constexpr bool IsUseful(const PluginSetting<int32_t>& setting, int32_t value)
{
    return value >= setting.usefulLow && value <= setting.usefulHigh;
}

constexpr bool IsUseful(const PluginSetting<float>& setting, float value)
{
    return value > setting.usefulLow && value < setting.usefulHigh;  // false for NaN
}

}  // namespace aa
