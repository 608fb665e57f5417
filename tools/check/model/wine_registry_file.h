// Wine's registry text files (a prefix's user.reg, system.reg): the header line
// "WINE REGISTRY Version 2", comment lines (";;"), option lines ("#arch=win32"), then one block
// per key: the key line ("[Software\\Wine\\DllOverrides] 1700000000": the path escaped, the
// time it was written in seconds since 1970), option lines ("#time=<FILETIME in hex>" from
// newer Wine, "#class=", "#link"), and one line per value: "name"="text" (REG_SZ),
// str(2):"..." and str(7):"...", dword:0000002a, hex:..,.. and hex(N):.. (continued over lines
// ending in '\'), @ for the default value. Names and texts escape '\\' and '"' (']' and '[' in
// key paths), control characters as \n, \t, ... or octal, and every UTF-16 unit above 127 as
// \x<hex>; the file itself is ASCII.
// One value can be read (as its text, or as the registry API gives it: type and bytes), one
// value of any type set as Wine's server writes it, one value removed, and a key created or
// removed while it holds nothing: the edit changes the lines of that value (and of its key when
// it creates or removes the key) and keeps every other byte of the file. A file that does not read as Wine's is not changed. Platform-neutral: it works on
// the file's text; the caller reads and writes the file (while no Wine server of the prefix
// runs, as Wine rewrites the file from memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tools/check/model/install_manifest.h"

namespace aa::check {

inline constexpr size_t kWineRegistryMaxBytes = 64u << 20;

enum class RegistryKind : uint8_t { String, ExpandString, MultiString, Dword, Binary, Other };

struct RegistryValue {
    RegistryKind kind = RegistryKind::String;
    std::string text;   // REG_SZ and str(2): the text in UTF-8; others: the data as written
    std::string lines;  // the value's lines as they stand in the file, line ends included
};

struct RegistryRead {
    std::string error;                   // the file is not readable as Wine's; empty when it is
    std::optional<RegistryValue> value;  // absent: no such key or value
};

// The value `name` ("" for the default value) of `key` ("Software\Wine\DllOverrides", one
// backslash between names; relative to the file's root). Names compare ignoring ASCII case,
// as the registry compares them.
RegistryRead ReadRegistryValue(std::string_view file, std::string_view key, std::string_view name);

// Why `file` does not read as Wine's registry text (its header, its key lines); empty when it
// does.
std::string CheckRegistryFile(std::string_view file);

// Every REG_SZ value of `key`, names folded to lower case (for the DLL overrides); empty when
// the key is absent or the file unreadable.
std::map<std::string, std::string> ReadRegistryStrings(std::string_view file, std::string_view key);

struct RegistryEdit {
    std::string error;                      // nothing changed when set
    std::string text;                       // the whole new file
    std::optional<RegistryValue> previous;  // the value before the edit, when there was one
    bool keyCreated = false;                // the key was not in the file
    bool keyRemoved = false;
};

// Sets `name` of `key` to the REG_SZ `text`. A value already there keeps its name's spelling
// and place; a new value goes after the key's last value; a missing key is added at the end of
// the file with the time stamp `unixSeconds` (and a #time line when the file has them).
RegistryEdit SetRegistryString(std::string_view file, std::string_view key, std::string_view name,
                               std::string_view text, uint64_t unixSeconds);

// Removes `name` of `key` (nothing to do when it is absent). With `removeEmptyKey` the key's
// block goes too when no value is left in it (the key that SetRegistryString created).
RegistryEdit RemoveRegistryValue(std::string_view file, std::string_view key, std::string_view name,
                                 bool removeEmptyKey);

// Puts back what an edit's `previous` held: the value's lines exactly as they stood (any kind),
// or, when there was no value, removes it (and the key with `removeEmptyKey`, for the key an
// edit created). The undo of SetRegistryString.
RegistryEdit RestoreRegistryValue(std::string_view file, std::string_view key,
                                  std::string_view name,
                                  const std::optional<RegistryValue>& previous,
                                  bool removeEmptyKey);

// Wine's escaped form of a name or text: `quote` is the set of characters escaped besides '\\'
// ("\"" for value names and texts, "[]" for key paths).
std::string EscapeRegistryText(std::string_view utf8, std::string_view quote);

// The value as the registry API gives it: its type and bytes (REG_SZ, str(2) and str(7) as
// UTF-16LE with their NUL, dword as four bytes, hex and hex(N) as written).
struct RegistryDataRead {
    std::string error;                 // the file is not readable as Wine's; empty when it is
    std::optional<RegistryData> data;  // absent: no such key or value
};
RegistryDataRead ReadRegistryData(std::string_view file, std::string_view key,
                                  std::string_view name);

// A value's data as Wine's server writes it after `"name"=` (the `used` characters of the line
// before it): "..." for a well-formed REG_SZ, str(2):"..." and str(7):"..." for a well-formed
// REG_EXPAND_SZ and REG_MULTI_SZ, dword:%08x for four-byte REG_DWORD, else hex: (REG_BINARY) or
// hex(N): with the bytes continued over lines (`newline` between them) as Wine wraps them.
std::string FormatRegistryData(const RegistryData& data, size_t used, std::string_view newline);

// Sets `name` of `key` to `data`, as SetRegistryString does for a string.
RegistryEdit SetRegistryData(std::string_view file, std::string_view key, std::string_view name,
                             const RegistryData& data, uint64_t unixSeconds);

// True when the file holds `key`: its block, or a block of a key below it.
bool RegistryKeyExists(std::string_view file, std::string_view key);

// True when `key` holds no value and no key below it (an absent key too).
bool RegistryKeyEmpty(std::string_view file, std::string_view key);

// Adds `key` as an empty block at the end of the file, as SetRegistryString adds a key (nothing
// to do when it exists: `keyCreated` tells).
RegistryEdit CreateRegistryKey(std::string_view file, std::string_view key, uint64_t unixSeconds);

// Removes the block of `key` when it holds no value and no key below it (`keyRemoved` tells);
// else nothing changes.
RegistryEdit RemoveEmptyRegistryKey(std::string_view file, std::string_view key);

}  // namespace aa::check
