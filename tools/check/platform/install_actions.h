// `anyaspect-check --install` and `--uninstall` on the disk and in the registry: the thin
// platform layer under install_plan.h and install_manifest.h. Install takes the release from the
// checker's own folder, looks at the game's folder, records each step in the install record
// beside the executable (install_record.h) before it takes it (flushed), writes each file under a
// temporary name first, and undoes everything when a step fails. A second install first undoes
// the manifest it finds, then installs again: it repairs, it never doubles. Uninstall undoes
// the manifest, last step first, and keeps (and lists) each file the player changed since. A
// record is undone only when every line of it is one an install of this executable writes.
// The Wine override is owned jointly with every game of the same executable name in the prefix,
// through the store of shared overrides (override_store.h). Without a record, uninstall takes
// out only what is certainly AnyAspect's. After an uninstall, a copy of AnyAspect from before
// the install that is still in the folder is named, with whether it acts.
// The registry is the one of the prefix the checker runs in on Windows (and under Wine); on
// Linux it is the user.reg of the prefix the context names, edited while no Wine server of that
// prefix runs (the caller makes sure of that). On Linux each name in the game's folder is found
// ignoring case, as Wine finds it, and never made a second time in another case; two entries
// that differ only in case, or a prefix without user.reg yet, refuse the install before any
// write. The store lists the folder as Wine names it in that prefix ("Z:\home\..."), so that
// the Windows build run there shares it, and either build undoes the other's record.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/check/model/wine_overrides.h"

namespace aa::check {

struct InstallResult {
    bool ok = false;
    std::string text;  // what was done, or why nothing was, for the player (lines, '\n' ended)
};

// Where the game runs, as the caller found it.
struct InstallContext {
    // The overrides the game will get; when absent, those this process sees (QueryWineSetting).
    std::optional<WineSetting> wine;
    // Linux: the Wine prefix whose user.reg takes the override (Proton's
    // steamapps/compatdata/<appid>/pfx, --prefix or WINEPREFIX). Empty on Windows.
    std::filesystem::path prefix;
    // The prefix is the game's own (Steam's, for this app): no other launch line is needed.
    bool ownPrefix = false;
    // Loader names that Wine loads from the game's folder with no override at all (Proton with
    // DXVK: "d3d9"): preferred when the game imports one of them.
    std::vector<std::string> loadedWithoutOverride;
    // The release's folder; empty: the checker's own.
    std::filesystem::path release;
};

// `imports`: the DLLs the executable imports.
InstallResult InstallRelease(const std::filesystem::path& executable,
                             const std::vector<std::string>& imports,
                             const InstallContext& context = {});

InstallResult UninstallRelease(const std::filesystem::path& executable,
                               const InstallContext& context = {});

// True when the release's files (a loader, scripts\anyaspect.asi) lie beside the checker.
bool ReleaseBesideChecker();

}  // namespace aa::check
