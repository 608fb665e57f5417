// Where Steam keeps what the checker needs on Linux, found from the player's home folder:
// Steam's own folders (~/.steam/steam, a link; ~/.local/share/Steam; the Flatpak's
// ~/.var/app/com.valvesoftware.Steam/.local/share/Steam and, in older installs,
// .../data/Steam), each taken once by its real path; the libraries that each one's
// steamapps/libraryfolders.vdf lists ("path"; the folder itself is always one); the apps of
// each library (steamapps/appmanifest_<appid>.acf: "name", "installdir") with their game
// folder (steamapps/common/<installdir>) and Proton prefix (steamapps/compatdata/<appid>/pfx).
// A file that cannot be read is a problem, named with the line where reading stopped; what
// the other files give is still found. Platform-neutral: the reads go through SteamFiles.
#pragma once

#include <string>
#include <vector>

#include "tools/check/steam/steam_files.h"

namespace aa::check {

// A problem met on the way: the file, and what was wrong ("line 7: the file ends ...").
struct SteamProblem {
    std::string file;
    std::string what;
};

struct SteamLibrary {
    std::string path;  // real path
    std::string root;  // the Steam folder whose libraryfolders.vdf lists it
};

struct SteamApp {
    std::string appid;  // digits, from the manifest's file name
    std::string name;
    std::string installdir;
    std::string library;  // real path of its library
    std::string root;     // the Steam folder of that library (config, userdata)

    std::string Manifest() const;
    std::string GameFolder() const;
    std::string Prefix() const;  // Proton's Wine prefix for the app
};

struct SteamLayout {
    std::vector<std::string> roots;  // real paths, in the order of the places looked at
    std::vector<SteamLibrary> libraries;
    std::vector<SteamApp> apps;  // by library, then by app id
    std::vector<SteamProblem> problems;
};

// The places where a Steam folder may be, under `home`, in the order they are looked at.
std::vector<std::string> SteamFolderPlaces(const std::string& home);

SteamLayout FindSteamLayout(const SteamFiles& files, const std::string& home);

inline constexpr size_t kManifestMaxBytes = 1u << 20;

}  // namespace aa::check
