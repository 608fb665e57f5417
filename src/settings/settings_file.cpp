#include "settings/settings_file.h"

#include <optional>
#include <string>

#include "platform/module_path.h"
#include "settings/setting_value.h"
#include "settings/settings_path.h"

namespace aa {

SettingsFile::SettingsFile(const char* fileName)
{
    LoadFile(fileName);
}

void SettingsFile::LoadFile(const char* fileName)
{
    // Wide throughout: a folder whose name the ANSI code page cannot hold is found as it is.
    const std::optional<std::wstring> modulePath = OwnModulePath();
    if (!modulePath) {
        return;
    }
    const std::wstring name = WidenAnsi(fileName);
    path_ = ResolveSettingsPath<wchar_t>(*modulePath, name);
    reader_.LoadFromFile(path_);
}

int32_t SettingsFile::ReadInteger(const char* section, const char* key, int32_t defaultValue)
{
    return ReadIntegerSetting(reader_, section, key, defaultValue);
}

float SettingsFile::ReadFloat(const char* section, const char* key, float defaultValue)
{
    return ReadFloatSetting(reader_, section, key, defaultValue);
}

}  // namespace aa
