// A folder of the Linux file system as Wine names it in one prefix: the drive whose
// <prefix>/dosdevices/<letter>: link holds the folder (the longest such link; of two the same,
// Z:, the root, as in a new prefix), then the rest with '\': "Z:\home\me\Games\TheGame",
// "C:\Games\TheGame" for a folder inside the prefix's drive_c. Z: and the whole path when no
// link holds it. The store of shared overrides lists game folders so, for both builds.
// Platform-neutral: the links are read through SteamFiles.
#pragma once

#include <string>

#include "tools/check/steam/steam_files.h"

namespace aa::check {

// `folder`: a real path (no link in it), absolute.
std::string WineFolderName(const SteamFiles& files, const std::string& prefix,
                           const std::string& folder);

}  // namespace aa::check
