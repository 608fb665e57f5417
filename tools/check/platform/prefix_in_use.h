// Whether any program of a Wine prefix runs now (POSIX): Wine rewrites the prefix's user.reg from
// its server's memory, so nothing may edit that file while one does. Two looks, since a Flatpak
// Steam's sandbox has a /tmp of its own: the processes whose environment names the prefix
// (WINEPREFIX, compared by the folder it names; or Proton's STEAM_COMPAT_DATA_PATH, whose
// prefix is its "pfx" folder), and the Wine server's folder for the prefix, whose `lock` file
// a live server holds locked (tested, never taken). Wine names that folder
// server-<st_dev hex>-<st_ino hex> of the prefix folder, in /tmp/.wine-<uid>; Debian's Wine in
// the folder that the prefix's `wineserver` file names, under $TMPDIR or /tmp. A process of this
// user whose environment cannot be read leaves the answer open. This process and the processes
// it was started from are not counted (a shell that set WINEPREFIX runs no Wine program), nor
// the system's init (process 1).
#pragma once

#include <string>
#include <vector>

namespace aa::check {

struct PrefixUse {
    enum class State : unsigned char { Free, InUse, CannotTell };
    State state = State::Free;
    std::vector<std::string> users;  // InUse: each process ("1234 game.exe") or server folder
    std::string why;                 // CannotTell: what could not be looked at
};

// `prefix`: the prefix's folder (the one that holds user.reg).
PrefixUse LookAtPrefixUse(const std::string& prefix);

// Wine's name of the server folder for a prefix folder with these numbers: "server-fe00-a761eb".
std::string WineServerFolderName(unsigned long long device, unsigned long long inode);

}  // namespace aa::check
