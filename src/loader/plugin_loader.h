// Loads the plug-ins of the game: every *.asi file in the executable's folder, then in its
// scripts\ and plugins\ subfolders, each folder in name order, by full path with the wide API.
// A file that fails to load is skipped; a file whose name is already a loaded module's name
// (loaded from an earlier folder, or by someone else) is not loaded again. Windows only.
#pragma once

namespace aa::loader {

// Returns how many plug-ins this call loaded.
int LoadPlugins();

}  // namespace aa::loader
