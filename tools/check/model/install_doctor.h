// The installation around a game executable and what will happen in it when the game starts:
// which DLL beside the game will be loaded under which name (as Windows decides it, and under
// Wine with the DLL overrides), whether that is the project's loader (by its content), which
// copy of the plug-in acts (in the loader's own order), with which settings, and, when the
// plug-in will not be loaded or will not act, the one reason and what to do. Other findings
// are warnings. The model only; report_text.h and report_json.h print it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "loader/loader_names.h"
#include "loader/plugin_identity.h"
#include "tools/check/model/dll_identity.h"
#include "tools/check/model/settings_doctor.h"
#include "tools/check/model/wine_overrides.h"

namespace aa::check {

struct LoaderFile {
    std::string name;        // as found beside the game ("dinput8.dll")
    bool ownLoader = false;  // the project's loader, by its content
    FileIdentity identity;
    bool imported = false;  // the game imports this name, so the system loads a DLL of it
    std::optional<WineJudgement> wine;  // under Wine: the override that decides this name
    bool loaded = false;  // this file, not the system's DLL, will be loaded into the game
    // Under Wine, when the override that loads it is the value AnyAspect's installs own jointly
    // (override_store.h): the other game folders that rely on it. With `borrowed`, this folder
    // is not among them: the value is another install's, and goes when that is uninstalled.
    std::vector<std::string> sharedWith;
    bool borrowed = false;
};

// The other mod that the project's loader passes every call on to: <name>.next.dll beside it,
// judged as the loader judges it before it loads it (loader/next_dll.h).
struct NextDllFile {
    std::string name;  // "dinput8.next.dll"
    FileIdentity identity;
    bool serves = false;  // the loader will load it and pass the game's calls on to it
    std::string why;      // when it does not serve: why the other mod in it will not work
};

struct PluginSettings {
    std::string plugin;        // the copy, relative to the game's folder
    std::string settingsFile;  // its settings file, relative to the game's folder
    SettingsFileReport settings;
    bool loads = false;  // the project's loader loads this file (not a name already loaded)
};

// Why the plug-in will not be loaded or will not act, one reason (the first that applies).
enum class NotLoadedReason : uint8_t {
    None,               // it will be loaded and act
    NoPlugin,           // no copy of the plug-in where the loader looks
    NestedRelease,      // the release was unpacked into a folder of its own beside the game
    RenamedLoader,      // a loader build under a name it was not built as
    BuiltinUnderWine,   // under Wine, the builtin DLL of the loader's name is loaded instead
    LoaderNotImported,  // the project's loader under a name the game does not import
    ForeignDll,         // another DLL, not a plug-in loader, holds the name the game imports
    NoLoader,           // nothing beside the game under a name the game imports
};

struct InstallReport {
    std::string folder;                     // the game's folder
    std::vector<std::string> pluginCopies;  // relative to the game's folder, in loading order
    std::vector<LoaderFile> loaders;
    std::vector<std::string> importedProxyNames;  // loader names the game imports, in its order
    std::string loaderName;  // the name the project's loader should carry (the installed one
                             // when it works)
    std::vector<PluginSettings> settings;  // per copy (the would-be copy when there is none)
    WineSetting wine;                      // what was judged under Wine

    // What will happen.
    std::string actingLoader;  // the loader that loads the plug-in; empty when none will
    bool actingLoaderIsOwn = false;
    std::optional<size_t> actingCopy;  // index into `settings` of the copy that acts
    bool orderKnown = true;            // false: another loader decides which copy loads first
    NotLoadedReason notLoadedReason = NotLoadedReason::None;
    std::string notLoaded;             // why the plug-in will not be loaded or will not act
    std::vector<std::string> actions;  // what to do about it, in order
    std::string nestedRelease;         // a folder beside the game that holds the release's layout
    std::optional<NextDllFile> next;   // beside the project's loader that acts, when there is one
    // Under Wine: the acting loader is loaded only through an override that another game's
    // install owns (it acts, until that install is uninstalled); the finding, or "".
    std::string borrowedOverride;
    // Beside the project's loader that acts: its builds under system names the game does not
    // import (a release unzipped with every DLL at the top), which this game never needs.
    std::vector<std::string> strayLoaders;

    std::vector<std::string> warnings;  // installation warnings (settings findings included)
};

// Looks at the folder of `executable`, its "scripts" and "plugins" subfolders and the folders
// beside it; `importedDlls` are the executable's direct imports, `wine` what was found of
// Wine. Never throws for anything it finds on disk: an unreadable folder or file is a warning.
InstallReport DiagnoseInstallation(const std::filesystem::path& executable,
                                   const std::vector<std::string>& importedDlls,
                                   const WineSetting& wine = {});

// True when `anyaspect-check --install` mends what keeps the plug-in from being loaded: the
// reason is one an install removes, and the game imports a name the loader can take (an
// install then writes the loader there, displacing another mod's DLL to <name>.next.dll,
// and under Wine sets the override). A game that imports none of the names is not mended.
bool InstallMends(const InstallReport& report);

// The warning about `strayLoaders`: each named, and the advice to delete them.
std::string StrayLoadersText(const InstallReport& report);

// True for a file name ("DInput8.DLL") that the project's loader is built as.
bool IsLoaderName(const std::string& fileName);

}  // namespace aa::check
