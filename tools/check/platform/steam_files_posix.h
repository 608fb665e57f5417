// Steam's files read from the real file system, for the Linux build: SteamFiles
// (steam/steam_files.h) over the folders as they are, links resolved as the kernel resolves them.
#pragma once

#include "tools/check/steam/steam_files.h"

namespace aa::check {

class RealSteamFiles : public SteamFiles {
public:
    std::optional<std::string> RealFolder(const std::string& path) const override;
    std::optional<std::vector<std::string>> List(const std::string& folder) const override;
    FileText Read(const std::string& path, size_t maxBytes) const override;
};

}  // namespace aa::check
