// Where the plug-in's own file lies, in the system's wide-character form, so that folders
// whose names the ANSI code page cannot hold are found as they are.
#pragma once

#include <optional>
#include <string>

namespace aa {

// Full path of the module that holds this code (GetModuleHandleExW with FROM_ADDRESS and
// UNCHANGED_REFCOUNT, then GetModuleFileNameW with a buffer grown until the path fits).
// When the module cannot be identified the empty handle stands for the process's main
// executable. Empty optional when no path can be had at all.
std::optional<std::wstring> OwnModulePath();

// A NUL-terminated byte string in the system's ANSI code page, widened (MultiByteToWideChar).
std::wstring WidenAnsi(const char* text);

}  // namespace aa
