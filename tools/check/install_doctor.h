// The installation around a game executable: the copies of the plug-in in the folders loaders
// load from, the plug-in loader beside the game, the names the game imports that a loader can
// take, and what the plug-in will read from each settings file. Findings that keep the plug-in
// from running as meant are warnings. The model only; report_text.h and report_json.h print it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "loader/loader_marker.h"
#include "tools/check/settings_doctor.h"

namespace aa::check {

struct LoaderFile {
    std::string name;  // as found beside the game ("dinput8.dll")
    bool ownLoader;    // the project's own loader (it carries kOwnLoaderMarker)
};

struct PluginSettings {
    std::string plugin;        // the copy, relative to the game's folder
    std::string settingsFile;  // its settings file, relative to the game's folder
    SettingsFileReport settings;
};

struct InstallReport {
    std::string folder;                     // the game's folder
    std::vector<std::string> pluginCopies;  // relative to the game's folder
    std::vector<LoaderFile> loaders;
    std::vector<std::string>
        importedProxyNames;  // proxy names the game imports, in its import order
    std::string loaderName;  // the name the project's loader should carry for this game
    std::vector<PluginSettings> settings;  // per copy (the would-be copy when there is none)
    std::vector<std::string> warnings;     // installation warnings (settings findings included)
};

// The bytes the project's own loader DLLs carry.
inline constexpr const char* kOwnLoaderMarker = aa::loader::kLoaderMarker;

// Looks at the folder of `executable` and its "scripts" and "plugins" subfolders;
// `importedDlls` are the executable's direct imports. Never throws for anything it finds on
// disk: an unreadable folder or file is a warning.
InstallReport DiagnoseInstallation(const std::filesystem::path& executable,
                                   const std::vector<std::string>& importedDlls);

// The items joined by ", ", or `none` when there are none.
std::string ListText(const std::vector<std::string>& items, const std::string& none);

// True for a file name ("DInput8.DLL") that plug-in loaders commonly take (a proxy name).
bool IsProxyDllName(const std::string& fileName);

// The path as UTF-8 text.
std::string PathText(const std::filesystem::path& path);

}  // namespace aa::check
