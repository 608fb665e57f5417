// The export table of a PE32 DLL file: every exported ordinal with its name (none for an
// ordinal-only export), whether it lies in data rather than code, its forwarder text when the
// export is forwarded, and its address. Read from the file's bytes; platform-neutral.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aa::loader {

struct ExportEntry {
    uint32_t ordinal = 0;
    std::string name;       // empty: exported by ordinal only
    bool data = false;      // the address lies in a section that is not executable
    std::string forwarder;  // "DLL.name" when forwarded, else empty
    uint32_t rva = 0;       // the address the export table gives (aliases share one)
};

struct ExportTable {
    bool ok = false;
    std::string error;                 // why the file was not read, when !ok
    std::vector<ExportEntry> entries;  // by ordinal, ascending; unused address slots left out
};

// Reads the export directory of a PE32 file. A file without exports gives ok and no entries.
ExportTable ReadExportTable(const std::vector<uint8_t>& file);

}  // namespace aa::loader
