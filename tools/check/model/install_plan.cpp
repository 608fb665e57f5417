/*
 * Turns a listing of the game's folder, the executable's imports and the release's hashes into an
 * ordered list of steps, or into a refusal with its reason; nothing on disk is touched here.
 * PlanInstall first has ChooseLoaderName settle which DLL name the loader takes, then compares
 * what lies at each destination with the release. A file in the way is renamed before its path is
 * copied to, so the order of the steps matters. Files that can stay are listed in `kept` instead
 * of getting a step.
 */
#include "tools/check/model/install_plan.h"

#include <algorithm>

#include "loader/loader_names.h"
#include "loader/plugin_names.h"
#include "text/ascii_case.h"
#include "tools/check/text/utf_text.h"

namespace aa::check {
namespace {

// Ignores ASCII case, as file names on Windows do: "DInput8.dll" is found as "dinput8.dll". The
// pointer leads into the caller's vector and holds only while that vector is unchanged; null means
// that no such file was listed.
const FoundFile* Find(const std::vector<FoundFile>& files, const std::string& path)
{
    for (const FoundFile& file : files) {
        if (AsciiLowered(file.path) == AsciiLowered(path)) {
            return &file;
        }
    }
    return nullptr;
}

// Only the import is lowered, so `name` must already be lower case and without its extension:
// "DInput8.dll" matches "dinput8".
bool Imports(const std::vector<std::string>& imports, const std::string& name)
{
    return std::any_of(imports.begin(), imports.end(),
                       [&](const std::string& dll) { return AsciiLowered(dll) == name + ".dll"; });
}

// Compares keys exactly, case included. A missing key and an empty value both give "", which
// PlanInstall takes as not in the release.
std::string Lookup(const std::vector<std::pair<std::string, std::string>>& table,
                   const std::string& key)
{
    for (const auto& [k, v] : table) {
        if (k == key) {
            return v;
        }
    }
    return "";
}

// The folder part of a relative path ("" for the game's folder) and its file name.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    // The first pair spells out its types because "" alone would deduce a const char*, and both
    // branches must have one type.
    return slash == std::string::npos ? std::pair<std::string, std::string>{"", path}
                                      : std::pair{path.substr(0, slash), path.substr(slash + 1)};
}

// path with ".off" appended, or ".off2", ".off3"... when that is taken too.
std::string OffName(const std::vector<FoundFile>& files, const std::string& path)
{
    // The new name no longer ends in .asi, so the loader passes a renamed plug-in by. With
    // aa.asi.off already listed, aa.asi becomes aa.asi.off2.
    std::string name = path + ".off";
    for (int n = 2; Find(files, name) != nullptr; ++n) {
        name = path + ".off" + std::to_string(n);
    }
    return name;
}

}  // namespace

LoaderChoice ChooseLoaderName(const std::vector<std::string>& imports,
                              const std::vector<FoundFile>& files,
                              const std::vector<std::string>& preferred)
{
    LoaderChoice choice;
    const auto isPreferred = [&](const char* name) {
        for (const std::string& one : preferred) {
            if (AsciiLowered(one) == name) {
                return true;
            }
        }
        return false;
    };
    // Two passes over the same names, preferred ones first; the comparison with preferredPass puts
    // each name in exactly one pass. With dinput8 and d3d9 imported and d3d9 preferred, d3d9 wins
    // if it is free; if another mod holds it, the second pass finds a free dinput8 before anything
    // is displaced.
    for (const bool preferredPass : {true, false}) {
        for (const char* name : aa::loader::kLoaderNames) {
            const FoundFile* holder = Find(files, std::string(name) + ".dll");
            if (isPreferred(name) == preferredPass && Imports(imports, name) &&
                (holder == nullptr || holder->ownLoader)) {
                choice.name = name;
                return choice;
            }
        }
    }
    // From here on, each imported loader name has a <name>.dll that is not ours, otherwise a pass
    // above would have returned. PlanInstall relies on this when it renames the holder. Preference
    // no longer counts: the loader names' own order decides.
    std::string taken;
    for (const char* name : aa::loader::kLoaderNames) {
        if (!Imports(imports, name)) {
            continue;
        }
        // The holder can only move aside to a free .next.dll; a name whose .next.dll exists is
        // passed over and remembered for the reason.
        if (Find(files, std::string(name) + ".next.dll") == nullptr) {
            choice.name = name;
            choice.displace = true;
            return choice;
        }
        taken += std::string(taken.empty() ? "" : ", ") + name + ".dll";
    }
    std::string names;
    for (const char* name : aa::loader::kLoaderNames) {
        names += std::string(names.empty() ? "" : ", ") + name + ".dll";
    }
    // Every imported name has either returned or been added to `taken`, so an empty `taken` means
    // that no loader name is imported at all.
    choice.why = taken.empty()
                     ? "the game's executable imports none of the loader's names (" + names +
                           "), so no loader of this release is ever loaded into it; use an ASI "
                           "loader that works for this game, with the scripts folder"
                     : "each name the game imports is held by another mod's DLL that already "
                       "has a .next.dll beside it (" +
                           taken + ")";
    return choice;
}

// `ok` stays false until the last step is planned, and both refusals return before the first one,
// so a refused plan has no steps.
InstallPlan PlanInstall(const InstallInput& input)
{
    InstallPlan plan;
    plan.loader = ChooseLoaderName(input.imports, input.files, input.preferred);
    if (plan.loader.name.empty()) {
        plan.refusal = plan.loader.why;
        return plan;
    }
    const std::string& name = plan.loader.name;
    // The file's place in the release may differ from its installed name: loaders\dsound.dll is
    // copied to dsound.dll.
    const std::string loaderSource = Lookup(input.releaseLoaders, name);
    const std::string pluginHash = Lookup(input.releaseHashes, kPluginPath);
    if (loaderSource.empty() || pluginHash.empty()) {
        plan.refusal = "the release's files are not beside the checker (" +
                       (loaderSource.empty() ? name + ".dll" : std::string(kPluginPath)) +
                       " is missing): run the anyaspect-check.exe of the unzipped release";
        return plan;
    }
    auto step = [&](StepKind kind, const std::string& path, const std::string& to = "",
                    const std::string& source = "") {
        plan.steps.push_back({kind, path, to, source});
    };
    // Must come first, as the plug-in and its settings are copied into this folder.
    if (!input.scriptsFolder) {
        step(StepKind::CreateFolder, "scripts");
    }
    // Copies of the plug-in that the loader would load before scripts\anyaspect.asi: every one
    // in the game's folder, and those of scripts\ whose names sort first in the loader's order.
    const std::u16string pluginName = Utf16FromUtf8(SplitPath(kPluginPath).second);
    for (const FoundFile& file : input.files) {
        const auto [folder, fileName] = SplitPath(file.path);
        const bool first =
            folder.empty() || (AsciiLowered(folder) == "scripts" &&
                               aa::loader::ComparePluginNames(Utf16FromUtf8(fileName).c_str(),
                                                              pluginName.c_str()) < 0);
        const bool loaded =
            AsciiLowered(fileName).ends_with(".asi");  // what the loader loads at all
        // The plug-in's own path is left out because its hash decides below whether it is
        // replaced.
        if (file.pluginCopy && loaded && first &&
            AsciiLowered(file.path) != AsciiLowered(std::string(kPluginPath))) {
            step(StepKind::Rename, file.path, OffName(input.files, file.path));
        }
    }
    const FoundFile* plugin = Find(input.files, kPluginPath);
    // Three cases: nothing there is a plain copy, another content is renamed to .off and then
    // replaced, and an equal hash is kept.
    if (plugin == nullptr || plugin->hash != pluginHash) {
        if (plugin != nullptr) {
            step(StepKind::Rename, plugin->path, OffName(input.files, plugin->path));
        }
        step(StepKind::Copy, kPluginPath, "", kPluginPath);
    } else {
        plan.kept.push_back(std::string(kPluginPath) + ": already this release's plug-in");
    }
    // Existence alone decides, with no look at the hash, so a player's edits survive a new
    // install.
    if (Find(input.files, kSettingsPath) != nullptr) {
        plan.kept.push_back(std::string(kSettingsPath) + ": your settings, kept as they are");
    } else {
        step(StepKind::Copy, kSettingsPath, "", kSettingsPath);
    }
    const std::string loaderPath = name + ".dll";
    const FoundFile* holder = Find(input.files, loaderPath);
    // `holder` is not null here: a name is displaced only when its <name>.dll was found.
    if (plan.loader.displace) {
        step(StepKind::Rename, holder->path, name + ".next.dll");
        step(StepKind::Copy, loaderPath, "", loaderSource);
    } else if (holder == nullptr || holder->hash != Lookup(input.releaseHashes, loaderSource)) {
        // Without displacing, a holder can only be the project's own loader in another build. It
        // goes to .off rather than .next.dll, the name kept for another mod's DLL.
        if (holder != nullptr) {
            step(StepKind::Rename, holder->path, OffName(input.files, holder->path));
        }
        step(StepKind::Copy, loaderPath, "", loaderSource);
    } else {
        plan.kept.push_back(loaderPath + ": already this release's loader");
    }
    // Added even when every file was kept.
    if (input.underWine) {
        step(StepKind::SetOverride, input.exeName, name);
    }
    plan.ok = true;
    return plan;
}

std::string ProtectedFolderAdvice(ProtectedFolder where)
{
    switch (where) {
        case ProtectedFolder::ProgramFiles:
            return "The folder lies under Program Files, where only an administrator may write: "
                   "run anyaspect-check as administrator (right-click, Run as administrator), or "
                   "move the game to a folder of your own, such as C:\\Games";
        case ProtectedFolder::UnderWine:
            return "The folder is read-only for your user: make it writable (in a terminal, "
                   "chmod u+w on the game's folder), or move the game to a folder of your own";
        // Leaves the switch for the general advice below it, which also gives the function a
        // return on every path.
        case ProtectedFolder::Elsewhere:
            break;
    }
    return "The folder is protected or read-only: move the game to a folder of your own, such as "
           "C:\\Games, or take ownership of the folder (its Properties, Security, Advanced, "
           "Owner: Change) and give yourself the right to write in it";
}

}  // namespace aa::check
