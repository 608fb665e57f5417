// The committed export list of one proxy name: every export of the system DLL as Wine's DLL
// has it (ordinal, name or none, forwarder), then the names that only the toolchain's import
// library declares (the Windows SDK's), at the ordinals after Wine's. For each: the bytes its
// stdcall form pops (from the import library's decoration), and the value a stand-in returns
// when the real DLL or that export is missing. The text form is one export a line:
// "<ordinal> <name or -> <argument bytes or ?> <failure value 0xXXXXXXXX>" or
// "<ordinal> <name> forward <DLL.name>", either followed by " # <note>": where an entry comes
// from, or why its argument bytes are unknown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "loader/export_table.h"

namespace aa::loader {

struct ListedExport {
    uint32_t ordinal = 0;
    std::string name;                  // empty: ordinal only
    std::optional<uint32_t> argBytes;  // none: no declaration known (cdecl stand-in, pops nothing)
    uint32_t failureValue = 0;         // eax of the stand-in
    std::string forwarder;             // "DLL.name": exported as a forwarder, no stub
    std::string note;                  // where it comes from, or why argBytes is unknown
};

// What the stand-in of `name` in `dll` (lower case, no extension) returns: the failure value
// the real function reports where one is defined, else 0.
uint32_t FailureValue(const std::string& dll, const std::string& name);

// The argument bytes of the exports that import libraries do not declare (COM registration,
// the driver calls, the version calls with flags), from their documented prototypes; none when unknown.
std::optional<uint32_t> KnownArgBytes(const std::string& name);

// Why no signature is known for an export of `dll` (`name` empty for an ordinal-only one); empty
// when the reason has not been looked into, which the generator refuses.
std::string UnknownReason(const std::string& dll, const std::string& name);

// The stdcall argument bytes of each name in the output of `nm` over an import library
// ("__imp__Name@N" symbols); names without "@N" are cdecl and get 0.
std::vector<std::pair<std::string, uint32_t>> DecoratedArgBytes(const std::string& nmOutput);

// The list for `dll` from its export table and the import library's declarations (then the
// known prototypes): the table's exports at their ordinals, an ordinal-only export declared as
// the named export at the same address, then each name only the import library has, in name
// order, at the free ordinals after the table's highest.
std::vector<ListedExport> MakeList(const std::string& dll, const ExportTable& table,
                                   const std::vector<std::pair<std::string, uint32_t>>& argBytes);

std::string FormatList(const std::vector<ListedExport>& list);
// Parses the text form; lines starting with '#' and blank lines are skipped. None when a line
// is malformed.
std::optional<std::vector<ListedExport>> ParseList(const std::string& text);

}  // namespace aa::loader
