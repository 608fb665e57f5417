// For the tests of Steam's layout: a folder the test builds (a home with Steam's files, links,
// libraries elsewhere), removed at the end, and SteamFiles over the real file system, as the
// platform layer reads it. Test-only, header-only.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tools/check/steam/steam_files.h"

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

class RealSteamFiles : public SteamFiles {
public:
    std::optional<std::string> RealFolder(const std::string& path) const override
    {
        std::error_code error;
        if (!std::filesystem::is_directory(path, error)) {
            return std::nullopt;
        }
        const std::filesystem::path real = std::filesystem::canonical(path, error);
        return error ? std::nullopt : std::optional<std::string>(real.string());
    }
    std::optional<std::vector<std::string>> List(const std::string& folder) const override
    {
        std::error_code error;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            names.push_back(entry.path().filename().string());
        }
        return error ? std::nullopt : std::optional<std::vector<std::string>>(names);
    }
    FileText Read(const std::string& path, size_t maxBytes) const override
    {
        FileText file;
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) {
            return file;
        }
        if (std::filesystem::file_size(path, error) > maxBytes) {
            file.status = FileText::Status::TooLarge;
            return file;
        }
        std::ifstream in(path, std::ios::binary);
        file.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        file.status = in.bad() ? FileText::Status::Unreadable : FileText::Status::Read;
        return file;
    }
};

}  // namespace aa::check
