// File names and paths compared as Windows compares them: code unit by code unit, letter case
// ignored through the system's own upper-case table (CompareStringOrdinal), as the file system
// matches names, so "ÄRGER.EXE" and "ärger.exe" are one file. Outside Windows only ASCII
// letters are folded. ASCII folding alone (text/ascii_case.h) stays for DLL and settings
// names, which are ASCII.
#pragma once

#include <string_view>

namespace aa::check {

bool SameFileName(std::wstring_view a, std::wstring_view b);

// True when `path` is `folder` or lies inside it ("C:\Games" holds "c:\games\x\game.exe").
bool IsInFolder(std::wstring_view path, std::wstring_view folder);

}  // namespace aa::check
