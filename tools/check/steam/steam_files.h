// The file-system reads that finding Steam's games takes, as an interface: the platform layer
// implements it over the real file system (POSIX), tests over a folder they build. Paths are
// absolute and use '/', as on Linux, where Steam keeps them so.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace aa::check {

struct FileText {
    enum class Status : unsigned char { Read, Missing, Unreadable, TooLarge };
    Status status = Status::Missing;
    std::string text;  // the whole file when Read
};

class SteamFiles {
public:
    virtual ~SteamFiles() = default;

    // The real path of the folder at `path` (every link resolved), or nullopt when no folder
    // is there.
    virtual std::optional<std::string> RealFolder(const std::string& path) const = 0;
    // The names in the folder (without "." and ".."), in any order; nullopt when it cannot be
    // listed.
    virtual std::optional<std::vector<std::string>> List(const std::string& folder) const = 0;
    // The whole file, when it has at most `maxBytes`.
    virtual FileText Read(const std::string& path, size_t maxBytes) const = 0;
};

}  // namespace aa::check
