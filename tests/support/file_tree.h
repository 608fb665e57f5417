// Test support: a fresh folder under the system's temporary folder, filled with files and
// subfolders given by relative path, removed with everything in it at scope end. Paths are
// UTF-8 text, so folder and file names may hold any character.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace aa::test {

class FileTree {
public:
    FileTree()
    {
        static std::atomic<unsigned> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        std::error_code ec;
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate =
                std::filesystem::temp_directory_path() /
                ("aa_tree_" + std::to_string(stamp) + "_" + std::to_string(counter++));
            if (std::filesystem::create_directory(candidate, ec)) {
                root_ = candidate;
                return;
            }
        }
    }
    FileTree(const FileTree&) = delete;
    FileTree& operator=(const FileTree&) = delete;
    ~FileTree()
    {
        std::error_code ec;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }

    // The path of `relative` (UTF-8) inside the tree.
    std::filesystem::path Path(const std::string& relative) const
    {
        return relative.empty()
                   ? root_
                   : root_ / std::filesystem::path(std::u8string(relative.begin(), relative.end()));
    }

    // Writes `bytes` to `relative`, creating the folders on the way.
    void Write(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path path = Path(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    void MakeFolder(const std::string& relative) const
    {
        std::filesystem::create_directories(Path(relative));
    }

    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
};

}  // namespace aa::test
