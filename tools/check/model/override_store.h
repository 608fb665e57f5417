// The store of shared Wine overrides. Wine keys a game's DLL overrides by the executable's file
// name alone (HKCU\Software\Wine\AppDefaults\<exe>\DllOverrides), so every game.exe of one
// prefix shares one value per DLL name. AnyAspect's installs own such a value jointly, through
// HKCU\Software\AnyAspect\Overrides\<exe>: per loader name, a REG_MULTI_SZ value <name> listing
// the game folders that rely on the override, and a REG_SZ value <name>.before holding the
// value found before the first install touched it (absent when there was none). An install adds
// its folder (and writes <name>.before only when it is the first); an uninstall removes its
// folder, and only the last one restores <name>.before and deletes the store's values. The
// rules only: the Windows build reads and writes the registry, the Linux build writes the same
// values into the prefix's user.reg (install_system.h), each folder named as Wine names it in
// that prefix ("Z:\home\...", "C:\Games\..."). Platform-neutral.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace aa::check {

// HKCU\Software\AnyAspect\Overrides\<exe>, without "HKCU\".
std::string OverrideStoreKey(const std::string& exeName);

// The store's value that holds what was there before: "dinput8.before".
std::string BeforeValueName(const std::string& loaderName);

// The override value's key for an executable: Software\Wine\AppDefaults\<exe>\DllOverrides.
std::string AppOverrideKey(const std::string& exeName);

// What the store holds for one loader name of one executable name.
struct SharedOverride {
    std::vector<std::string> folders;   // the game folders that rely on the override
    std::optional<std::string> before;  // the override's value before the first install
    bool operator==(const SharedOverride&) const = default;
};

// True when `a` and `b` name the same folder: ASCII case, '/' for '\' and a trailing
// separator aside.
bool SameFolder(const std::string& a, const std::string& b);

// True when the store lists `folder`.
bool Names(const SharedOverride& stored, const std::string& folder);

// The folders other than `folder` that the store lists.
std::vector<std::string> OtherFolders(const SharedOverride& stored, const std::string& folder);

// What one install or uninstall does to the store and to the override value.
struct StoreChange {
    SharedOverride store;          // what the store holds afterwards (no folder: nothing)
    bool writeBefore = false;      // install by the first folder: the store's <name>.before is set
                                   // to `store.before` (none: a stale one is deleted)
    bool setOverride = false;      // install: the override value is set to the loader's
    bool restoreOverride = false;  // uninstall by the last folder: the override value becomes
                                   // `restored` (none: deleted), the store's values are deleted
    std::optional<std::string> restored;
    std::vector<std::string> others;  // the other folders that still rely on the value
};

// An install in `folder`; `current` is the override value as it stands (none when absent).
// The first folder keeps `current` as what was there before; a folder already listed is not
// listed twice.
StoreChange AddFolder(const SharedOverride& stored, const std::string& folder,
                      const std::optional<std::string>& current);

// An uninstall from `folder`. While other folders rely on the value it stays; when none does,
// what was there before comes back and the store's values go. A store that does not list
// `folder` but lists others is left as it is (its `others` tell whom the value serves).
StoreChange RemoveFolder(const SharedOverride& stored, const std::string& folder);

// An uninstall from `folder` by a record written before the store existed: it holds the
// value found before its own install (`recordedBefore`, none when absent), and the store does
// not list the folder. With no other folder listed, that value comes back, as the record says.
// While others are listed the value stays; and when the recorded value is not the one an
// install writes, that install came first, so the value it found is what was there before
// AnyAspect: it becomes the store's <name>.before (`writeBefore`).
StoreChange RemoveUnlistedFolder(const SharedOverride& stored, const std::string& folder,
                                 const std::optional<std::string>& recordedBefore);

}  // namespace aa::check
