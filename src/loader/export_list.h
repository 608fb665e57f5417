// The committed export list of one proxy name: for each export of the system DLL its ordinal,
// its name (or none), the bytes its stdcall form pops (from the toolchain's import library),
// and the value a stand-in returns when the real DLL or that export is missing; or, for an export
// that the system DLL itself forwards, the forwarder. The text form is one export a line:
// "<ordinal> <name or -> <argument bytes or ?> <failure value 0xXXXXXXXX>" or
// "<ordinal> <name> forward <DLL.name>".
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
};

// What the stand-in of `name` in `dll` (lower case, no extension) returns: the failure value
// the real function reports where one is defined, else 0.
uint32_t FailureValue(const std::string& dll, const std::string& name);

// The argument bytes of the exports that import libraries do not declare (COM registration,
// the driver calls, the version calls with flags), from their documented prototypes; none when unknown.
std::optional<uint32_t> KnownArgBytes(const std::string& name);

// The stdcall argument bytes of each name in the output of `nm` over an import library
// ("__imp__Name@N" symbols); names without "@N" are cdecl and get 0.
std::vector<std::pair<std::string, uint32_t>> DecoratedArgBytes(const std::string& nmOutput);

// The list for `dll` from its export table and the import library's declarations (then the
// known prototypes).
std::vector<ListedExport> MakeList(const std::string& dll, const ExportTable& table,
                                   const std::vector<std::pair<std::string, uint32_t>>& argBytes);

std::string FormatList(const std::vector<ListedExport>& list);
// Parses the text form; lines starting with '#' and blank lines are skipped. None when a line
// is malformed.
std::optional<std::vector<ListedExport>> ParseList(const std::string& text);

}  // namespace aa::loader
