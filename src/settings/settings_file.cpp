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
    path = ResolveSettingsPath<wchar_t>(*modulePath, name);
    reader.LoadFromFile(path);
}

int32_t SettingsFile::ReadInteger(const char* section, const char* key, int32_t defaultValue)
{
    return ReadIntegerSetting(reader, section, key, defaultValue);
}

float SettingsFile::ReadFloat(const char* section, const char* key, float defaultValue)
{
    return ReadFloatSetting(reader, section, key, defaultValue);
}

}  // namespace aa
