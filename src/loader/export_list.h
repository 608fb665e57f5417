// The committed export list of one proxy name: every export of the system DLL as Wine's DLL
// has it (ordinal, name or none, forwarder), then the names that only the toolchain's import
// library declares (the Windows SDK's), at the ordinals after Wine's. For each: the bytes its
// stdcall form pops (from the import library's decoration), and the value a stand-in returns
// when the real DLL or that export is missing. Exports that Wine's DLL serves from one function
// (one address for several names and ordinals) are one stub: one of them is listed in full,
// the others as aliases of it (MakeList says which). The text form is one export a line:
// "<ordinal> <name or -> <argument bytes or ?> <failure value 0xXXXXXXXX>",
// "<ordinal> <name> forward <DLL.name>" or "<ordinal> <name or -> alias <ordinal of its stub>",
// each followed by " # <note>": where an entry comes from, or why its argument bytes are
// unknown.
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
    // The ordinal of the export whose stub this one shares (one function in the system DLL);
    // argBytes and failureValue are then that stub's.
    std::optional<uint32_t> aliasOf;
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
// known prototypes): the table's exports at their ordinals, then each name only the import
// library has, in name order, at the free ordinals after the table's highest. Exports at one
// address in the table are one function: they share one stub, that of the name the import
// library declares (else the first name, else the first ordinal), and the others are its
// aliases. An import library names each import on its own whether or not the DLL's code is
// one, so its declarations only decide the stand-in: where they differ within a group (argument
// bytes, or the failure value its names give), one stand-in would unbalance the stack of some
// caller or answer wrongly, so each export of that group keeps its own stub, with a note.
std::vector<ListedExport> MakeList(const std::string& dll, const ExportTable& table,
                                   const std::vector<std::pair<std::string, uint32_t>>& argBytes);

std::string FormatList(const std::vector<ListedExport>& list);
// Parses the text form; lines starting with '#' and blank lines are skipped. An alias takes
// the argument bytes and failure value of its stub's export. None when a line is malformed or
// an alias names no listed stub (a forwarder, another alias, itself or no export).
std::optional<std::vector<ListedExport>> ParseList(const std::string& text);

}  // namespace aa::loader
