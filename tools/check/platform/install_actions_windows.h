// `anyaspect-check --install` and `--uninstall` on the disk and in the registry: the thin
// Windows layer under install_plan.h and install_manifest.h. Install takes the release from the
// checker's own folder, looks at the game's folder, records each step in the install record
// beside the executable (install_record.h) before it takes it (flushed), writes each file under a
// temporary name first, and undoes everything when a step fails. A second install first undoes
// the manifest it finds, then installs again: it repairs, it never doubles. Uninstall undoes
// the manifest, last step first, and keeps (and lists) each file the player changed since. A
// record is undone only when every line of it is one an install of this executable writes.
// The Wine override is owned jointly with every game of the same executable name in the prefix,
// through the store of shared overrides (override_store.h). Without a record, uninstall takes
// out only what is certainly AnyAspect's. After an uninstall, a copy of AnyAspect from before
// the install that is still in the folder is named, with whether it acts. Windows only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace aa::check {

struct InstallResult {
    bool ok = false;
    std::string text;  // what was done, or why nothing was, for the player (lines, '\n' ended)
};

// `imports`: the DLLs the executable imports.
InstallResult InstallRelease(const std::filesystem::path& executable,
                             const std::vector<std::string>& imports);

InstallResult UninstallRelease(const std::filesystem::path& executable);

// True when the release's files (a loader, scripts\anyaspect.asi) lie beside the checker.
bool ReleaseBesideChecker();

}  // namespace aa::check
