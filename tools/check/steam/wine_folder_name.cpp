#include "tools/check/steam/wine_folder_name.h"

#include <algorithm>

namespace aa::check {

std::string WineFolderName(const SteamFiles& files, const std::string& prefix,
                           const std::string& folder)
{
    std::string drive;
    std::string base;
    const std::string path = folder.ends_with("/") ? folder : folder + "/";
    for (const std::string& name : files.List(prefix + "/dosdevices").value_or(
             std::vector<std::string>{})) {
        const char letter = name.size() == 2 && name[1] == ':' ? name[0] : '\0';
        const bool isLetter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
        if (!isLetter) {
            continue;  // com1, lpt1, a drive's raw device (c::)
        }
        const std::optional<std::string> real = files.RealFolder(prefix + "/dosdevices/" + name);
        if (!real) {
            continue;
        }
        const std::string target = real->ends_with("/") ? *real : *real + "/";
        const char upper = letter >= 'a' ? static_cast<char>(letter - 'a' + 'A') : letter;
        if (path.starts_with(target) &&
            (drive.empty() || target.size() > base.size() ||
             (target.size() == base.size() && upper == 'Z'))) {
            drive = std::string(1, upper) + ":";
            base = target;
        }
    }
    if (drive.empty()) {
        drive = "Z:";
        base = "/";
    }
    std::string rest = path.substr(std::min(base.size(), path.size()));
    std::replace(rest.begin(), rest.end(), '/', '\\');
    while (rest.ends_with("\\")) {
        rest.pop_back();
    }
    return drive + "\\" + rest;
}

}  // namespace aa::check
