/*
 * Read-only file queries shared by the platform systems, which turn each file system error into an
 * empty, false or shortened answer.
 */
#include "tools/check/platform/install_system.h"

#include <system_error>

#include "tools/check/text/path_text.h"
#include "tools/check/model/dll_identity.h"
#include "tools/check/text/whole_file.h"

namespace aa::check {

namespace fs = std::filesystem;

std::optional<std::string> InstallSystem::ReadFile(const fs::path& path) const
{
    const FileRead read = ReadWholeFile(path, kMaxIdentifiedFileSize);
    if (read.error != FileReadError::None) {
        return std::nullopt;
    }
    return std::string(read.bytes.begin(), read.bytes.end());
}

bool InstallSystem::IsFolder(const fs::path& path) const
{
    // With the error code nothing is thrown: a path that is absent or can't be queried gives
    // false.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::vector<FolderEntry> InstallSystem::List(const fs::path& folder) const
{
    std::vector<FolderEntry> entries;
    std::error_code ec;
    // An error ends the walk, so the caller gets the entries read so far, or none, with no sign of
    // failure.
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        // Kept apart from `ec`, so an entry whose type can't be read is listed with `file` false
        // and the walk goes on.
        std::error_code typeError;
        entries.push_back({PathText(it->path().filename()), it->is_regular_file(typeError)});
    }
    return entries;
}

}  // namespace aa::check
