#include "tools/check/model/install_record.h"

#include <algorithm>

#include "loader/loader_names.h"
#include "text/ascii_case.h"
#include "tools/check/model/install_plan.h"

namespace aa::check {
namespace {

constexpr char kAppDefaults[] = "Software\\Wine\\AppDefaults";
constexpr char kDllOverrides[] = "DllOverrides";
constexpr char kStoreRoot[] = "Software\\AnyAspect";
constexpr char kStore[] = "Software\\AnyAspect\\Overrides";
constexpr char kBeforeSuffix[] = ".before";
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegMultiSz = 7;

bool Same(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && EqualIgnoringAsciiCase(a.data(), b.data(), a.size());
}

bool IsLoaderName(const std::string& name)
{
    return std::any_of(std::begin(aa::loader::kLoaderNames), std::end(aa::loader::kLoaderNames),
                       [&](const char* loader) { return Same(name, loader); });
}

// `path` without a trailing ".off", ".off2", ".off3"...
std::string WithoutOffSuffix(std::string path)
{
    for (;;) {
        const size_t dot = path.rfind('.');
        if (dot == std::string::npos || dot == 0) {
            return path;
        }
        const std::string suffix = AsciiLowered(path.substr(dot + 1));
        const bool digits = suffix.size() > 3 &&
                            std::all_of(suffix.begin() + 3, suffix.end(),
                                        [](char c) { return c >= '0' && c <= '9'; }) &&
                            suffix[3] != '0';
        if (!suffix.starts_with("off") || (suffix.size() > 3 && !digits)) {
            return path;
        }
        path.resize(dot);
    }
}

// The parts of a relative path split at '\'; none when a part is empty, "." or "..".
std::vector<std::string> Parts(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('\\', start);
        const std::string part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") {
            return {};
        }
        parts.push_back(part);
        if (slash == std::string::npos) {
            return parts;
        }
        start = slash + 1;
    }
}

bool IsAsiName(const std::string& name)
{
    return name.size() > 4 && AsciiLowered(name).ends_with(".asi");
}

// The executable that a registry key of the record belongs to, or "" for the shared keys
// (AppDefaults itself, the store's root); `known` false for a key no install writes.
std::string KeyExecutable(const std::string& key, bool& known, bool& overrides, bool& store)
{
    known = true;
    overrides = false;
    store = false;
    const std::string appDefaults = std::string(kAppDefaults) + "\\";
    const std::string storeKey = std::string(kStore) + "\\";
    if (Same(key, kAppDefaults) || Same(key, kStoreRoot) || Same(key, kStore)) {
        return "";
    }
    const std::string lower = AsciiLowered(key);
    for (const std::string& root : {appDefaults, storeKey}) {
        if (!lower.starts_with(AsciiLowered(root))) {
            continue;
        }
        std::string rest = key.substr(root.size());
        const std::string tail = std::string("\\") + kDllOverrides;
        if (root == appDefaults && AsciiLowered(rest).ends_with(AsciiLowered(tail))) {
            rest.resize(rest.size() - tail.size());
            overrides = true;
        }
        store = root == storeKey;
        if (!rest.empty() && rest.find('\\') == std::string::npos) {
            return rest;
        }
    }
    known = false;
    return "";
}

std::string LineText(const ManifestEntry& entry)
{
    std::string line = FormatManifestEntry(entry);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    for (char& c : line) {
        if (c == '\t') {
            c = ' ';
        }
    }
    return "\"" + line + "\"";
}

// Why one line may not be undone for `executable`; empty when an install writes it.
std::string EntryRefusal(const ManifestEntry& entry, const std::string& executable)
{
    switch (entry.kind) {
        case ManifestKind::Folder:
            return Same(entry.path, "scripts") ? "" : "a folder that no install creates";
        case ManifestKind::Created:
            return IsRecordablePath(entry.path) ? "" : "a file that no install writes";
        case ManifestKind::Renamed:
            return IsRecordablePath(entry.path) && IsRecordablePath(entry.target)
                       ? ""
                       : "a rename that no install makes";
        case ManifestKind::Key:
        case ManifestKind::Value: {
            bool known = false, overrides = false, store = false;
            const std::string owner = KeyExecutable(entry.path, known, overrides, store);
            if (!known || (!owner.empty() && !Same(owner, executable))) {
                return "a registry key that no install of " + executable + " writes";
            }
            if (entry.kind == ManifestKind::Key) {
                return "";
            }
            const bool storeList = store && IsLoaderName(entry.target);
            const bool storeBefore = store && AsciiLowered(entry.target).ends_with(kBeforeSuffix) &&
                                     IsLoaderName(entry.target.substr(
                                         0, entry.target.size() - sizeof kBeforeSuffix + 1));
            if (!(overrides && IsLoaderName(entry.target)) && !storeList && !storeBefore) {
                return "a registry value that no install writes";
            }
            const uint32_t allowed = storeList ? kRegMultiSz : kRegSz;
            if (entry.previous && entry.previous->type != allowed) {
                return "a registry value of a type that no install writes";
            }
            return "";
        }
    }
    return "an unknown line";
}

}  // namespace

std::string RecordFileName(const std::string& executable)
{
    return "anyaspect-install-" + executable + ".txt";
}

bool IsRecordablePath(const std::string& path)
{
    if (path.find('/') != std::string::npos || path.find(':') != std::string::npos) {
        return false;
    }
    const std::vector<std::string> parts = Parts(WithoutOffSuffix(path));
    if (parts.empty() || parts.size() > 2) {
        return false;
    }
    const std::string& name = parts.back();
    if (parts.size() == 2) {
        const bool folder = Same(parts[0], "scripts") || Same(parts[0], "plugins");
        return folder && (IsAsiName(name) || Same(parts[0] + "\\" + name, kSettingsPath));
    }
    if (Same(name, "scripts") || IsAsiName(name)) {
        return true;
    }
    const std::string lower = AsciiLowered(name);
    for (const char* suffix : {".next.dll", ".dll"}) {
        const std::string s = suffix;
        if (lower.ends_with(s) && IsLoaderName(name.substr(0, name.size() - s.size()))) {
            return true;
        }
    }
    return false;
}

std::string RecordExecutable(const Manifest& manifest)
{
    if (!manifest.executable.empty()) {
        return manifest.executable;
    }
    for (const ManifestEntry& entry : manifest.entries) {
        if (entry.kind != ManifestKind::Key && entry.kind != ManifestKind::Value) {
            continue;
        }
        bool known = false, overrides = false, store = false;
        const std::string owner = KeyExecutable(entry.path, known, overrides, store);
        if (known && !owner.empty()) {
            return owner;
        }
    }
    return "";
}

std::string RecordRefusal(const Manifest& manifest, const std::string& executable)
{
    const std::string owner = RecordExecutable(manifest);
    if (!owner.empty() && !Same(owner, executable)) {
        return "it is the record of " + owner + ", not of " + executable;
    }
    for (const ManifestEntry& entry : manifest.entries) {
        if (const std::string why = EntryRefusal(entry, executable); !why.empty()) {
            return "its line " + LineText(entry) + " names " + why;
        }
    }
    return "";
}

std::string OtherGamesRecord(const Manifest& manifest, RecordPlace place,
                             const std::string& executable,
                             const std::vector<std::string>& executablesInFolder)
{
    const std::string owner = RecordExecutable(manifest);
    if (!manifest.executable.empty() && !Same(owner, executable)) {
        return "it is the record of " + owner + ", another executable";
    }
    if (place == RecordPlace::Legacy && !owner.empty() &&
        std::none_of(executablesInFolder.begin(), executablesInFolder.end(),
                     [&](const std::string& name) { return Same(name, owner); })) {
        return "it is the record of " + owner +
               ", which is not in this folder (a scripts folder copied from another game)";
    }
    return "";
}

std::string RemoveByHandText(const std::string& executable)
{
    std::string loaders;
    for (const char* name : aa::loader::kLoaderNames) {
        loaders += std::string(loaders.empty() ? "" : ", ") + name + ".dll";
    }
    return "To remove AnyAspect by hand: delete scripts\\anyaspect.asi and scripts\\anyaspect.ini, "
           "and the loader (whichever of " +
           loaders +
           " is AnyAspect's: its file properties name AnyAspect); a <name>.next.dll beside it is "
           "another mod's DLL: rename it back to <name>.dll. Under Wine, unless another "
           "game named " +
           executable + " in this prefix still uses AnyAspect (HKCU\\" + kStore + "\\" +
           executable +
           " lists the folders that do), remove the override and that list with\n"
           "    wine reg delete 'HKCU\\" +
           std::string(kAppDefaults) + "\\" + executable + "\\" + kDllOverrides +
           "' /v <name> /f\n    wine reg delete 'HKCU\\" + kStore + "\\" + executable + "' /f\n";
}

}  // namespace aa::check
