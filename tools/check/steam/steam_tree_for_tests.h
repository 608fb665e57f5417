// For the tests of Steam's layout: a folder the test builds (a home with Steam's files, links,
// libraries elsewhere), removed at the end. Test-only, header-only.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace aa::check {

class TempSteamTree {
public:
    TempSteamTree()
    {
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() /
                ("aa_steam_tree_" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(root_);
        root_ = std::filesystem::canonical(root_);
    }
    ~TempSteamTree()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempSteamTree(const TempSteamTree&) = delete;
    TempSteamTree& operator=(const TempSteamTree&) = delete;

    // The absolute path of `relative` in the tree.
    std::string Path(const std::string& relative) const { return (root_ / relative).string(); }

    void File(const std::string& relative, const std::string& text) const
    {
        const std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    void Folder(const std::string& relative) const
    {
        std::filesystem::create_directories(root_ / relative);
    }
    // A link at `relative` to the tree's `target`.
    void Link(const std::string& relative, const std::string& target) const
    {
        const std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::create_directory_symlink(root_ / target, path);
    }

private:
    std::filesystem::path root_;
};

}  // namespace aa::check
