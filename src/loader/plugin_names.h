// Which files in a folder are plug-ins and in what order they load: names ending in ".asi"
// (any case), ordered by UTF-16 code unit with ASCII letters folded to upper case, the order
// that Windows' case-insensitive ordinal comparison gives for such names. Platform-neutral.
#pragma once

namespace aa::loader {

// True when name (NUL-terminated UTF-16) ends in ".asi" in any case and has a stem.
bool IsPluginName(const char16_t* name);

// <0, 0, >0 as a sorts before, equal to or after b.
int ComparePluginNames(const char16_t* a, const char16_t* b);

}  // namespace aa::loader
