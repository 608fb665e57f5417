/*
 * Starts from Z: and the whole path, then goes once through the prefix's dosdevices links and
 * keeps the letter whose real folder is the longest beginning of the path. What follows that
 * folder, its slashes turned, goes after the drive. A prefix that cannot be listed leaves the
 * starting values.
 */
#include "tools/check/steam/wine_folder_name.h"

#include <algorithm>

namespace aa::check {

std::string WineFolderName(const SteamFiles& files, const std::string& prefix,
                           const std::string& folder)
{
    // Z:, the root, unless a link holds the folder.
    std::string drive = "Z:";
    size_t base = 1;
    bool linked = false;
    // With a slash at the end of both, "/pfx/drive_c/" is not a beginning of
    // "/pfx/drive_cx/Game/".
    const std::string path = folder.ends_with("/") ? folder : folder + "/";
    for (const std::string& name :
         files.List(prefix + "/dosdevices").value_or(std::vector<std::string>{})) {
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
        // Two matching targets of one length are the same folder, so only then does the letter
        // decide.
        if (path.starts_with(target) &&
            (!linked || target.size() > base || (target.size() == base && upper == 'Z'))) {
            drive[0] = upper;
            base = target.size();
            linked = true;
        }
    }
    std::string rest = path.substr(std::min(base, path.size()));
    std::replace(rest.begin(), rest.end(), '/', '\\');
    // Takes off the slash added above; for drive_c itself nothing is left, which gives "C:\".
    while (rest.ends_with("\\")) {
        rest.pop_back();
    }
    return drive + "\\" + rest;
}

}  // namespace aa::check
