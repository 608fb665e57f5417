// A folder of the Linux file system as Wine names it in a prefix, over the prefix's dosdevices
// links as Wine makes them (c: to drive_c, z: to the root) and as a player adds them (a drive
// for a library on an SD card).
#include "tools/check/steam/wine_folder_name.h"

#include <map>

#include <gtest/gtest.h>

namespace aa::check {
namespace {

// The prefix's dosdevices folder: each name with the real folder its link leads to (none: a
// link to something that is not a folder).
class Links : public SteamFiles {
public:
    explicit Links(std::map<std::string, std::optional<std::string>> links)
        : links_(std::move(links))
    {
    }
    std::optional<std::string> RealFolder(const std::string& path) const override
    {
        const std::string folder = "/pfx/dosdevices/";
        if (!path.starts_with(folder)) {
            return std::nullopt;
        }
        const auto it = links_.find(path.substr(folder.size()));
        return it != links_.end() ? it->second : std::nullopt;
    }
    std::optional<std::vector<std::string>> List(const std::string& folder) const override
    {
        if (folder != "/pfx/dosdevices") {
            return std::nullopt;
        }
        std::vector<std::string> names;
        for (const auto& [name, target] : links_) {
            names.push_back(name);
        }
        return names;
    }
    FileText Read(const std::string&, size_t) const override { return {}; }

private:
    std::map<std::string, std::optional<std::string>> links_;
};

TEST(WineFolderName, TheDriveWhoseLinkHoldsTheFolder)
{
    const Links wine({{"c:", "/pfx/drive_c"}, {"z:", "/"}, {"com1", std::nullopt}});
    const Links sd({{"c:", "/pfx/drive_c"}, {"z:", "/"}, {"D:", "/run/media/mmcblk0p1"}});
    const Links rootTwice({{"y:", "/"}, {"z:", "/"}});
    const Links none({{"com1", std::nullopt}});
    const struct {
        const char* name;
        const Links& links;
        const char* folder;
        const char* expected;
    } cases[] = {
        {"a Steam library: the root", wine, "/home/me/.local/share/Steam/steamapps/common/Game",
         "Z:\\home\\me\\.local\\share\\Steam\\steamapps\\common\\Game"},
        {"inside drive_c", wine, "/pfx/drive_c/Games/Game", "C:\\Games\\Game"},
        {"drive_c itself, a slash at its end", wine, "/pfx/drive_c/", "C:\\"},
        {"a name only beginning as drive_c's", wine, "/pfx/drive_cx/Game",
         "Z:\\pfx\\drive_cx\\Game"},
        {"the longest link: the SD card's drive", sd, "/run/media/mmcblk0p1/SteamLibrary/Game",
         "D:\\SteamLibrary\\Game"},
        {"the root under two letters: Z:", rootTwice, "/games/Game", "Z:\\games\\Game"},
        {"no drive at all: Z:, as in a new prefix", none, "/games/Game", "Z:\\games\\Game"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WineFolderName(c.links, "/pfx", c.folder), c.expected) << c.name;
    }
    EXPECT_EQ(WineFolderName(wine, "/no-prefix", "/games/Game"), "Z:\\games\\Game")
        << "a prefix without dosdevices";
}

}  // namespace
}  // namespace aa::check
