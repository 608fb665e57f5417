// The GAME argument of the checker on Linux, read in this order: a path to an executable (it
// holds a '/' or ends in ".exe", any case); an app id that an appmanifest_<appid>.acf has; the
// name of a game's folder under steamapps/common (ASCII case aside). When two apps have that
// folder name (in two libraries), the argument is ambiguous and the app id must be given.
// Platform-neutral.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/check/steam/steam_layout.h"

namespace aa::check {

struct GameArgument {
    enum class Kind : unsigned char { Path, App, Ambiguous, NotFound };
    Kind kind = Kind::NotFound;
    std::string path;                   // for Path: the argument as given
    std::vector<const SteamApp*> apps;  // App: the one app; Ambiguous: every match
    std::string message;                // for Ambiguous and NotFound
};

GameArgument ResolveGameArgument(const SteamLayout& layout, std::string_view argument);

// How the player runs the Linux build, from the folder it was unzipped into.
inline constexpr char kLinuxCheckerCommand[] = "./anyaspect-check";

// The command that names a Steam app by its id: "./anyaspect-check --install 2000100" (an empty
// `option`: the check alone).
std::string SteamAppCommand(const std::string& option, const std::string& appid);

}  // namespace aa::check
