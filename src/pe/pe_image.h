// One reader of PE32 headers for the plug-in, the loader, the checker and the tools: a bounded
// view of bytes, the NT headers, the section table (where Windows places it), the data
// directories, and the walks of the import and export directories. Every read is checked
// against the view's size. Free of the C runtime (no allocation, no exceptions, no library
// calls), so the loader, built without one, uses it too. Platform-neutral.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pe/pe_format.h"

namespace aa::pe {

// Bytes the caller guarantees readable: [data, data + size).
struct Bytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The one bounded read: the little-endian value at `offset`, or false when any of its bytes
// lies outside `bytes`.
bool Read8(Bytes bytes, uint64_t offset, uint8_t& value);
bool Read16(Bytes bytes, uint64_t offset, uint16_t& value);
bool Read32(Bytes bytes, uint64_t offset, uint32_t& value);

// How far ReadNtHeaders got. The stages come in file order; the fields of every stage before
// the one that failed are filled.
enum class HeaderStatus : uint8_t {
    NoDosHeader,          // shorter than 2 bytes or no "MZ"
    TruncatedDosHeader,   // e_lfanew not readable
    NtOutside,            // the PE signature's place lies outside the bytes
    NoSignature,          // no "PE\0\0" there
    TruncatedFileHeader,  // the file header or the optional header's magic is cut off
    TruncatedOptional,    // the optional header is cut off before NumberOfRvaAndSizes
    Ok,
};

struct NtHeaders {
    uint32_t offset = 0;  // e_lfanew
    uint16_t machine = 0;
    uint16_t sectionCount = 0;
    uint16_t optionalHeaderSize = 0;
    uint16_t characteristics = 0;
    uint16_t magic = 0;
    uint32_t imageBase = 0;
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfHeaders = 0;
    uint32_t directoryCount = 0;  // NumberOfRvaAndSizes
};

// Reads the DOS header's e_lfanew and the NT headers up to NumberOfRvaAndSizes. The magic is
// read but not judged (the caller tells PE32 from PE32+).
HeaderStatus ReadNtHeaders(Bytes bytes, NtHeaders& headers);

// The section table, placed by Windows' rule: right after the optional header, at e_lfanew +
// 24 + SizeOfOptionalHeader. NumberOfRvaAndSizes has no say in it: a header with 14 data
// directories and SizeOfOptionalHeader 0xE0 keeps its table at e_lfanew + 0xF8.
struct SectionTable {
    uint64_t offset = 0;  // of the first section header
    uint32_t count = 0;
};

inline SectionTable SectionTableOf(const NtHeaders& headers)
{
    return {uint64_t{headers.offset} + kOptionalHeader + headers.optionalHeaderSize,
            headers.sectionCount};
}

inline uint64_t SectionTableEnd(const SectionTable& table)
{
    return table.offset + uint64_t{kSectionHeaderSize} * table.count;
}

// The section table of headers that may be wiped or scrambled, read without any signature:
// e_lfanew, NumberOfSections and SizeOfOptionalHeader only. False when those fields or the
// whole table would reach past `bytes`.
bool FindSectionTable(Bytes bytes, SectionTable& table);

struct Section {
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
    uint32_t characteristics = 0;
};

// The section header `index` of the table; false when it lies outside `bytes`.
bool ReadSection(Bytes bytes, const SectionTable& table, uint32_t index, Section& section);

struct DataDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

// The data directory `index`: {0, 0} when NumberOfRvaAndSizes does not reach it; false when
// it lies outside `bytes`.
bool ReadDataDirectory(Bytes bytes, const NtHeaders& headers, uint32_t index,
                       DataDirectory& directory);

// The two layouts a PE32 image comes in. The walks below take either: only the translation
// of a relative virtual address into an offset of the bytes differs.
enum class Layout : uint8_t {
    Mapped,  // as the Windows loader maps it (or the checker lays it out): RVA = offset
    File,    // as it lies on disk: each section's raw data at its PointerToRawData
};

// A PE32 image whose headers have been read.
struct Image {
    Bytes bytes;
    Layout layout = Layout::Mapped;
    NtHeaders headers;
    SectionTable sections;
};

// Reads the headers of a PE32 image (MZ, PE signature, optional-header magic 0x10B) in the
// given layout. False for anything else; the section table itself is read only as needed.
bool OpenImage(Bytes bytes, Layout layout, Image& image);

// In a mapped image every section already lies at its virtual address, so an RVA is the
// offset itself, headers included; it needs only to lie inside the bytes.
bool MappedOffsetOfRva(const Image& image, uint32_t rva, uint64_t& offset);

// In a file on disk the bytes of an RVA lie in the section whose virtual range holds it, at
// that section's PointerToRawData. An RVA in no section, or in a section's zero-filled tail
// past SizeOfRawData, has no bytes in the file.
bool FileOffsetOfRva(const Image& image, uint32_t rva, uint64_t& offset);

// The offset of an RVA in the image's own layout (one of the two above).
bool OffsetOfRva(const Image& image, uint32_t rva, uint64_t& offset);

// The section whose virtual range ([VirtualAddress, + max(VirtualSize, SizeOfRawData)))
// holds rva, in table order; false when none does.
bool SectionOfRva(const Image& image, uint32_t rva, Section& section);

// Text in the image: `length` bytes at `data`, not NUL-terminated.
struct Text {
    const char* data = nullptr;
    size_t length = 0;
};

// The NUL-terminated text at rva, at most `maxLength` bytes before its NUL. With `needNul`
// false a text that reaches the end of the bytes or `maxLength` first is cut there; with it
// true such a text gives false.
bool ReadText(const Image& image, uint32_t rva, size_t maxLength, bool needNul, Text& text);

// Import walk: each DLL name of the import directory, in table order (at most
// kMaxImportNameLength bytes, cut there). At most kMaxImportDescriptors descriptors, up to the
// terminating one (name and FirstThunk both 0); a descriptor whose name lies outside the
// image is passed over. Delay-load imports do not count. Returns true when `visit` ended the
// walk by returning true; false otherwise, also for anything malformed.
inline constexpr size_t kMaxImportNameLength = 260;
inline constexpr uint32_t kMaxImportDescriptors = 4096;
using ImportNameVisitor = bool (*)(Text name, void* context);
bool VisitImportedDllNames(const Image& image, ImportNameVisitor visit, void* context);

// Export walk: the export directory and its three tables, read one entry at a time.
struct ExportDirectory {
    DataDirectory directory;  // where it lies; an RVA inside it names a forwarder
    uint32_t base = 0;        // the ordinal of address slot 0
    uint32_t functionCount = 0;
    uint32_t nameCount = 0;
    uint32_t addressTable = 0;
    uint32_t nameTable = 0;
    uint32_t ordinalTable = 0;
};

enum class ExportStatus : uint8_t {
    None,              // the image exports nothing (no directory)
    Truncated,         // the data directory or the export directory is outside the image
    CountsOutOfRange,  // more than 0x10000 address slots, or more names than slots
    Ok,
};
ExportStatus ReadExportDirectory(const Image& image, ExportDirectory& exports);

// Address slot `index` (< functionCount): its RVA, 0 for an unused slot.
bool ReadExportAddress(const Image& image, const ExportDirectory& exports, uint32_t index,
                       uint32_t& rva);

// Name `index` (< nameCount): the address slot it names and its text (NUL-terminated in the
// image, at most kMaxExportNameLength bytes); false when unreadable or its slot is out of range.
inline constexpr size_t kMaxExportNameLength = 512;
bool ReadExportName(const Image& image, const ExportDirectory& exports, uint32_t index,
                    uint32_t& slot, Text& name);

// True when the export's RVA lies inside the export directory: the export is forwarded, and
// the RVA names its "DLL.name" text.
inline bool IsForwarder(const ExportDirectory& exports, uint32_t rva)
{
    return rva >= exports.directory.rva && rva - exports.directory.rva < exports.directory.size;
}

}  // namespace aa::pe
