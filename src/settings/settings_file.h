// The plug-in's settings: the file beside its own module, loaded once at construction and
// answered by typed reads in which the caller's default stands in for every absent value.
#pragma once

#include <cstdint>
#include <string>

#include "settings/ini_reader.h"

namespace aa {

class SettingsFile {
public:
    // Loads the file at once; the empty name means the module's own name with ".ini".
    explicit SettingsFile(const char* fileName);

    // Resolves the file name against the path of the module holding this code and loads it.
    // Nothing is loaded when that module path cannot be had.
    void LoadFile(const char* fileName);

    int32_t ReadInteger(const char* section, const char* key, int32_t defaultValue);
    float ReadFloat(const char* section, const char* key, float defaultValue);

    // The resolved path of the settings file; empty until one has been resolved.
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
    IniReader reader_;
};

}  // namespace aa
