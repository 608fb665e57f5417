/*
 * Works out, without touching the registry, what an install or uninstall does to a Wine DLL
 * override that several game folders share. Each change function takes the stored state and
 * returns a StoreChange, whose flags tell the caller what to write or restore. Folders are
 * compared by normalized key, while the lists keep each folder's spelling.
 */
#include "tools/check/model/override_store.h"

#include <algorithm>

#include "text/ascii_case.h"
#include "tools/check/model/install_plan.h"

namespace aa::check {
namespace {

// "C:/Games/A/" becomes "c:\games\a". The size test keeps a lone "\" from shrinking to nothing.
std::string FolderKey(const std::string& folder)
{
    std::string key = AsciiLowered(folder);
    std::replace(key.begin(), key.end(), '/', '\\');
    while (key.size() > 1 && key.back() == '\\') {
        key.pop_back();
    }
    return key;
}

}  // namespace

std::string OverrideStoreKey(const std::string& exeName)
{
    return "Software\\AnyAspect\\Overrides\\" + exeName;
}

std::string BeforeValueName(const std::string& loaderName)
{
    return loaderName + ".before";
}

std::string AppOverrideKey(const std::string& exeName)
{
    return "Software\\Wine\\AppDefaults\\" + exeName + "\\DllOverrides";
}

bool SameFolder(const std::string& a, const std::string& b)
{
    return FolderKey(a) == FolderKey(b);
}

bool Names(const SharedOverride& stored, const std::string& folder)
{
    return std::any_of(stored.folders.begin(), stored.folders.end(),
                       [&](const std::string& listed) { return SameFolder(listed, folder); });
}

std::vector<std::string> OtherFolders(const SharedOverride& stored, const std::string& folder)
{
    std::vector<std::string> others;
    for (const std::string& listed : stored.folders) {
        const bool seen = std::any_of(others.begin(), others.end(),
                                      [&](const std::string& o) { return SameFolder(o, listed); });
        // A folder stored twice in different spellings counts once, under its first spelling.
        if (!SameFolder(listed, folder) && !seen) {
            others.push_back(listed);
        }
    }
    return others;
}

StoreChange AddFolder(const SharedOverride& stored, const std::string& folder,
                      const std::optional<std::string>& current)
{
    StoreChange change;
    change.others = OtherFolders(stored, folder);
    change.store = stored;
    change.setOverride = true;
    // Only with an empty list is `current` still the value from before; later it may be an
    // install's own value and must not replace `before`.
    if (stored.folders.empty()) {
        change.store.before = current;
        change.writeBefore = true;
    }
    if (!Names(stored, folder)) {
        change.store.folders.push_back(folder);
    }
    return change;
}

StoreChange RemoveFolder(const SharedOverride& stored, const std::string& folder)
{
    StoreChange change;
    change.others = OtherFolders(stored, folder);
    change.store = stored;
    // This test has to precede the one on `others`: with an empty store, an unlisted folder would
    // otherwise pass for the last one and trigger a restore.
    if (!Names(stored, folder)) {
        return change;
    }
    if (!change.others.empty()) {
        change.store.folders = change.others;
        return change;
    }
    change.store = {};
    change.restoreOverride = true;
    change.restored = stored.before;
    return change;
}

StoreChange RemoveUnlistedFolder(const SharedOverride& stored, const std::string& folder,
                                 const std::optional<std::string>& recordedBefore)
{
    StoreChange change;
    change.others = OtherFolders(stored, folder);
    change.store = stored;
    if (change.others.empty()) {
        change.store = {};
        change.restoreOverride = true;
        change.restored = recordedBefore;
        return change;
    }
    // An empty `recordedBefore` differs as well, so "nothing was there" also replaces the stored
    // value.
    if (recordedBefore != std::optional<std::string>(kWineOverride)) {
        change.store.before = recordedBefore;
        change.writeBefore = true;
    }
    return change;
}

}  // namespace aa::check
