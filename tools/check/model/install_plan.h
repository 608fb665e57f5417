// What `anyaspect-check --install` will do to a game's folder, decided from what lies there:
// the loader's name, the files to rename out of the way, the release's files to copy, and the
// Wine override. The steps run in order (install_actions.h); each is recorded in the
// manifest before it runs. Platform-neutral.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loader/plugin_identity.h"

namespace aa::check {

// A file in the game's folder, scripts\ or plugins\.
struct FoundFile {
    std::string path;  // relative to the game's folder: "dinput8.dll", "scripts\\aa.asi"
    std::string hash;  // ContentHash of its bytes (install_manifest.h)
    // By its content, as the answer tells them (dll_identity.h), whatever its file name:
    bool ownLoader = false;   // a build of the project's loader
    bool pluginCopy = false;  // a copy of the plug-in
};

struct InstallInput {
    std::string exeName;               // "game.exe"
    std::vector<std::string> imports;  // the DLLs the executable imports, any case
    std::vector<FoundFile> files;
    bool scriptsFolder = false;  // scripts\ exists
    bool underWine = false;
    // Loader names Wine loads from the game's folder with no override (Proton with DXVK:
    // "d3d9"): chosen first when the game imports one.
    std::vector<std::string> preferred;
    // The release beside the checker: each loader name ("dinput8") with its file, relative to
    // the release's folder ("dinput8.dll", "loaders\\dsound.dll"), and the hashes of its files.
    std::vector<std::pair<std::string, std::string>> releaseLoaders;
    std::vector<std::pair<std::string, std::string>> releaseHashes;  // release path -> hash
};

enum class StepKind {
    CreateFolder,  // path
    Rename,        // path -> to (a file of someone else's, or a copy that would act first)
    Copy,          // source (relative to the release) -> path, under a temporary name first
    SetOverride,   // Wine: HKCU\Software\Wine\AppDefaults\<path>\DllOverrides, value <to>
};

struct InstallStep {
    StepKind kind = StepKind::CreateFolder;
    std::string path;
    std::string to;
    std::string source;
    bool operator==(const InstallStep&) const = default;
};

struct LoaderChoice {
    std::string name;       // "dinput8"; empty when none can be used
    bool displace = false;  // <name>.dll is another mod's: it becomes <name>.next.dll
    std::string why;        // when no name: the reason, for the answer
};

struct InstallPlan {
    bool ok = false;
    std::string refusal;  // when !ok: why nothing is written
    LoaderChoice loader;
    std::vector<InstallStep> steps;
    std::vector<std::string>
        kept;  // files left as they are, with why ("scripts\\anyaspect.ini: ...")
};

inline constexpr char kPluginPath[] = "scripts\\anyaspect.asi";
// The release's place of the plug-in: its file name in the loader's first subfolder.
static_assert([] {
    const std::string_view path = kPluginPath, folder = aa::loader::kPluginFolders[1];
    return path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '\\' &&
           path.substr(folder.size() + 1) == aa::loader::kPluginFileName;
}());
inline constexpr char kSettingsPath[] = "scripts\\anyaspect.ini";
inline constexpr char kWineOverride[] = "native,builtin";

// The first name that the game imports and whose <name>.dll is free or the project's own,
// a `preferred` one before the others, each in the loader names' order; else the first
// imported one held by someone else's DLL (to be displaced to <name>.next.dll, when that name
// is free); else none, with why.
LoaderChoice ChooseLoaderName(const std::vector<std::string>& imports,
                              const std::vector<FoundFile>& files,
                              const std::vector<std::string>& preferred = {});

InstallPlan PlanInstall(const InstallInput& input);

// Where the game's folder lies when the checker may not write in it.
enum class ProtectedFolder { ProgramFiles, UnderWine, Elsewhere };

// What to do about a game's folder the checker may not write in, after "cannot write in the
// game's folder ...": one sentence.
std::string ProtectedFolderAdvice(ProtectedFolder where);

}  // namespace aa::check
