// What the plug-in will make of one settings file: each setting's value as the plug-in's own
// reader and typed reads give it, and the lines, names and values a player probably meant
// otherwise (misspelt keys, a comma for a decimal point, text the conversion drops).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/plugin_settings.h"

namespace aa::check {

enum class SettingsFileState : uint8_t {
    Absent,      // no file: every setting is its default
    Read,        // read by the plug-in's reader
    NotAFile,    // a folder or another non-regular entry stands at the path
    Unreadable,  // it cannot be opened or read
    TooLarge,    // far larger than any settings file; not examined
};

struct SettingReading {
    const char* section;
    const char* key;
    std::string value;  // as the plug-in reads it ("1", "1.2")
    bool fromFile;      // false: the default
    uint32_t line;      // the line it came from (1-based); 0 for a default
};

struct SettingsFileReport {
    std::filesystem::path path;
    SettingsFileState state = SettingsFileState::Absent;
    std::string encoding;  // "" (plain bytes), "UTF-8 with byte-order mark", "UTF-16LE"
    std::vector<SettingReading> values;           // SkipIntro, FOVFactor; none when not examined
    int32_t skipIntro = kSkipIntro.defaultValue;  // the values as the plug-in's typed reads give
    float fovFactor = kFovFactor.defaultValue;    // them
    std::vector<std::string> warnings;  // one finding each, with its line number where it has one
    // The findings among the warnings that lose what the player wrote, so that the plug-in will
    // not act as the file seems to ask: a value that holds no number or only a prefix of one, a
    // key or a section close to one the plug-in reads, a known key without '=', the file saved
    // under another name beside the one the plug-in reads.
    std::vector<std::string> misconfigured;
};

// The range in which FOVFactor does what it is for, in words ("above 0 and below 2"): the
// warning, the shipped settings file and the READMEs say it so.
std::string UsefulRangeText(const PluginSetting<float>& setting);

// The state in words ("absent", "read", "not a file", "unreadable", "too large").
const char* SettingsStateText(SettingsFileState state);

// Files above this size are not examined (the plug-in still reads them whole).
inline constexpr uintmax_t kMaxSettingsFileSize = 1u << 20;

// Examines the file at `path` (the one the plug-in would read). Never throws for anything
// about the file; values and findings are what the plug-in's reader makes of it.
SettingsFileReport ExamineSettingsFile(const std::filesystem::path& path);

// The known name `name` is probably meant as: equal but for letter case, or one or two letters
// inserted, removed or changed. Null when none is close, or when `name` is exactly known.
const char* NearestKnownName(const std::string& name, const std::vector<const char*>& known);

}  // namespace aa::check
