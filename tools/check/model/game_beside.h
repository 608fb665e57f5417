// A launcher beside its game: when the executable a player names holds no code the plug-in
// knows, another executable in its folder or one folder down may be the game itself (the
// launcher starts it). Each candidate's headers are read first; only a 32-bit Windows program
// of at most kMaxExecutableFileSize is read whole and checked as the plug-in would check it.
// Also the texts of the answer about it. Platform-neutral.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace aa::check {

struct GameBeside {
    std::string relative;  // to the named executable's folder ("game.exe", "bin\\game.exe")
    std::string path;      // the whole path, as the --install line names it
};

// The first executable (its own folder first, then each subfolder, by name) other than
// `executable` that the plug-in knows; none when there is no such file.
std::optional<GameBeside> FindKnownGameBeside(const std::filesystem::path& executable);

// Every executable of `folder` and of its subfolders (one down, by name) that the plug-in
// knows: the same look, headers first, as for the game beside a launcher.
std::vector<std::filesystem::path> KnownGamesIn(const std::filesystem::path& folder);

// True when `header` (a file's first bytes) starts a 32-bit Windows program, not a DLL, as far
// as those bytes show.
bool HeaderIsProgram32(const std::string& header);

// "this looks like a launcher; the game is `game.exe`: run `--install "...\game.exe"`".
std::string LauncherAdvice(const GameBeside& game);

// Said of an executable that holds no code the plug-in knows and has no such game beside it.
std::string NoGameCodeText();

}  // namespace aa::check
