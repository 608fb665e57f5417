// The install record's place and what a record may ask of an uninstall. The record
// (install_manifest.h) lies beside the game's executable, named after it, so that a copied
// scripts folder carries no other game's record; 1.0.0 wrote it as scripts\anyaspect-install.txt,
// which is still read. A record travels with mod packs and copied folders, and an uninstall may
// run as administrator, so an uninstall obeys a record only when every line of it is one that
// an install writes: the plan's own file names relative to the game's folder, the Wine override
// keys of the record's own executable and the store of shared overrides, REG_SZ values of loader
// names. Anything else refuses the whole record before any step. Platform-neutral.
#pragma once

#include <string>
#include <vector>

#include "tools/check/model/install_manifest.h"

namespace aa::check {

// Where 1.0.0 wrote the record, relative to the game's folder.
inline constexpr char kLegacyRecordPath[] = "scripts\\anyaspect-install.txt";

// The record's file name, in the game's folder: "anyaspect-install-game.exe.txt".
std::string RecordFileName(const std::string& executable);

// True when `path` (relative to the game's folder) is one an install may create, rename or
// rename to: scripts, a loader name's DLL or <name>.next.dll, the plug-in and its settings
// file, a plug-in copy (*.asi in the folder, scripts\ or plugins\), and any of those with
// ".off", ".off2", ".off3"... after it. Never a drive, a rooted or UNC path, a "." or ".."
// part, a '/' or a ':'.
bool IsRecordablePath(const std::string& path);

// The executable a record belongs to: its executable line, or in a 1.0.0 record the one its
// Wine override keys name; empty when a 1.0.0 record names none (it set no override).
std::string RecordExecutable(const Manifest& manifest);

// Why the record may not be undone for `executable`; empty when every line is one an install
// of that executable writes. The reason names the first line that is not.
std::string RecordRefusal(const Manifest& manifest, const std::string& executable);

enum class RecordPlace { BesideExecutable, Legacy };

// Why a valid record found at `place` in the folder of `executable` belongs to another game and
// is never undone here ("" when it is this game's): its executable line names another
// executable, or it lies in scripts\ while the executable it names is not in this folder
// (`executablesInFolder`, the folder's *.exe file names).
std::string OtherGamesRecord(const Manifest& manifest, RecordPlace place,
                             const std::string& executable,
                             const std::vector<std::string>& executablesInFolder);

// The steps that remove an install by hand, for a record that may not be undone.
std::string RemoveByHandText(const std::string& executable);

}  // namespace aa::check
