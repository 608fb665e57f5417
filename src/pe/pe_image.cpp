/*
 * Decodes PE32 headers, the section table and the import and export directories in place, from a
 * view of bytes the caller keeps alive. Numeric fields come through ReadLittleEndian, which holds
 * the bounds check, so the code above it forms 64-bit offsets and hands them down unchecked.
 * OpenImage must succeed first: it fills the Image whose headers, section table and layout the
 * walks rely on. A walk takes an RVA from ReadDataDirectory, turns it into an offset with
 * OffsetOfRva, and returns names as Text pointing into those same bytes.
 */
#include "pe/pe_image.h"

namespace aa::pe {
namespace {

// Byte by byte, so that no library call (memcpy) is needed; compilers make one load of it.
bool ReadLittleEndian(Bytes bytes, uint64_t offset, unsigned width, uint32_t& value)
{
    // The first test keeps the subtraction from going below zero, and no sum is formed that could
    // wrap. With 10 bytes and width 4, offset 6 passes (4 left) and offset 7 fails (3 left).
    if (offset > bytes.size || bytes.size - offset < width) {
        return false;
    }
    const uint8_t* at = bytes.data + offset;
    uint32_t result = 0;
    for (unsigned i = 0; i < width; ++i) {
        // Byte i lands at bit 8 * i, so 4D 5A gives 0x5A4D. The widening to uint32_t comes before
        // the shift, because a byte promoted to int could be shifted into the sign bit by 24.
        result |= uint32_t{at[i]} << (8 * i);
    }
    value = result;
    return true;
}

}  // namespace

bool Read8(Bytes bytes, uint64_t offset, uint8_t& value)
{
    uint32_t wide = 0;
    const bool ok = ReadLittleEndian(bytes, offset, 1, wide);
    // A failed read stores 0 here and in Read16, while Read32 leaves the caller's value as it was.
    value = static_cast<uint8_t>(wide);
    return ok;
}

bool Read16(Bytes bytes, uint64_t offset, uint16_t& value)
{
    uint32_t wide = 0;
    const bool ok = ReadLittleEndian(bytes, offset, 2, wide);
    value = static_cast<uint16_t>(wide);
    return ok;
}

bool Read32(Bytes bytes, uint64_t offset, uint32_t& value)
{
    return ReadLittleEndian(bytes, offset, 4, value);
}

HeaderStatus ReadNtHeaders(Bytes bytes, NtHeaders& h)
{
    uint16_t mz = 0;
    if (!Read16(bytes, 0, mz) || mz != kDosMagic) {
        return HeaderStatus::NoDosHeader;
    }
    if (!Read32(bytes, kNtOffsetField, h.offset)) {
        return HeaderStatus::TruncatedDosHeader;
    }
    // Widened so that adding a field's offset cannot wrap: an e_lfanew of 0xFFFFFFF8 stays far
    // outside instead of coming back to the start of the bytes.
    const uint64_t nt = h.offset;
    uint32_t signature = 0;
    if (!Read32(bytes, nt, signature)) {
        return HeaderStatus::NtOutside;
    }
    if (signature != kNtSignature) {
        return HeaderStatus::NoSignature;
    }
    if (!Read16(bytes, nt + kMachineField, h.machine) ||
        !Read16(bytes, nt + kSectionCountField, h.sectionCount) ||
        !Read16(bytes, nt + kOptionalHeaderSizeField, h.optionalHeaderSize) ||
        !Read16(bytes, nt + kCharacteristicsField, h.characteristics) ||
        !Read16(bytes, nt + kMagicField, h.magic)) {
        return HeaderStatus::TruncatedFileHeader;
    }
    // The directory count is the furthest of these fields: it ends 0x78 bytes past the signature's
    // start, so an image cut at 0x77 stops here.
    if (!Read32(bytes, nt + kImageBaseField, h.imageBase) ||
        !Read32(bytes, nt + kSizeOfImageField, h.sizeOfImage) ||
        !Read32(bytes, nt + kSizeOfHeadersField, h.sizeOfHeaders) ||
        !Read32(bytes, nt + kDirectoryCountField, h.directoryCount)) {
        return HeaderStatus::TruncatedOptional;
    }
    return HeaderStatus::Ok;
}

bool FindSectionTable(Bytes bytes, SectionTable& table)
{
    uint32_t nt = 0;
    uint16_t count = 0, optionalSize = 0;
    if (bytes.size < kDosHeaderSize || !Read32(bytes, kNtOffsetField, nt) ||
        !Read16(bytes, uint64_t{nt} + kSectionCountField, count) ||
        !Read16(bytes, uint64_t{nt} + kOptionalHeaderSizeField, optionalSize)) {
        return false;
    }
    // Only the three fields SectionTableOf uses are set, so both ways of finding the table share
    // one placement rule.
    NtHeaders headers;
    headers.offset = nt;
    headers.sectionCount = count;
    headers.optionalHeaderSize = optionalSize;
    const SectionTable found = SectionTableOf(headers);
    // The end may equal the size: one 40-byte header needs exactly 40 bytes from the table's
    // offset. The caller's table is written only once this holds.
    if (SectionTableEnd(found) > bytes.size) {
        return false;
    }
    table = found;
    return true;
}

bool ReadSection(Bytes bytes, const SectionTable& table, uint32_t index, Section& s)
{
    if (index >= table.count) {
        return false;
    }
    const uint64_t at = table.offset + uint64_t{kSectionHeaderSize} * index;
    // These reads do the bounds check for a table from OpenImage, which was never compared with
    // the size. On failure the fields read so far stay filled.
    return Read32(bytes, at + kSectionVirtualSize, s.virtualSize) &&
           Read32(bytes, at + kSectionVirtualAddress, s.virtualAddress) &&
           Read32(bytes, at + kSectionRawSize, s.rawSize) &&
           Read32(bytes, at + kSectionRawPointer, s.rawPointer) &&
           Read32(bytes, at + kSectionCharacteristics, s.characteristics);
}

bool ReadDataDirectory(Bytes bytes, const NtHeaders& headers, uint32_t index,
                       DataDirectory& directory)
{
    // Cleared first, so a directory past the count succeeds with rva 0. Callers therefore test
    // both the result and the rva.
    directory = {};
    if (index >= headers.directoryCount) {
        return true;
    }
    const uint64_t at =
        uint64_t{headers.offset} + kDataDirectories + uint64_t{kDataDirectorySize} * index;
    return Read32(bytes, at, directory.rva) && Read32(bytes, at + 4, directory.size);
}

bool OpenImage(Bytes bytes, Layout layout, Image& image)
{
    image = {};
    image.bytes = bytes;
    image.layout = layout;
    if (bytes.size < kDosHeaderSize || ReadNtHeaders(bytes, image.headers) != HeaderStatus::Ok ||
        image.headers.magic != kPe32Magic) {
        return false;
    }
    image.sections = SectionTableOf(image.headers);
    return true;
}

bool MappedOffsetOfRva(const Image& image, uint32_t rva, uint64_t& offset)
{
    if (rva >= image.bytes.size) {
        return false;
    }
    offset = rva;
    return true;
}

bool SectionOfRva(const Image& image, uint32_t rva, Section& found)
{
    for (uint32_t i = 0; i < image.sections.count; ++i) {
        Section s;
        // Later headers lie further on, so once one is unreadable the search can stop.
        if (!ReadSection(image.bytes, image.sections, i, s)) {
            return false;
        }
        const uint32_t span = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
        // Subtracting after the lower-bound test avoids virtualAddress + span, which could wrap in
        // 32 bits. For address 0x1000, virtual size 0x800 and raw size 0x200, RVA 0x17FF is inside
        // and 0x1800 is not. Where ranges overlap, the first section wins.
        if (rva >= s.virtualAddress && rva - s.virtualAddress < span) {
            found = s;
            return true;
        }
    }
    return false;
}

bool FileOffsetOfRva(const Image& image, uint32_t rva, uint64_t& offset)
{
    Section s;
    if (!SectionOfRva(image, rva, s)) {
        return false;
    }
    // With raw size 0x200 at file offset 0x400 and address 0x1000, RVA 0x11FF gives 0x5FF, but
    // 0x1200 has no byte in the file.
    if (rva - s.virtualAddress >= s.rawSize) {
        return false;
    }
    offset = uint64_t{s.rawPointer} + (rva - s.virtualAddress);
    return offset < image.bytes.size;
}

bool OffsetOfRva(const Image& image, uint32_t rva, uint64_t& offset)
{
    return image.layout == Layout::Mapped ? MappedOffsetOfRva(image, rva, offset)
                                          : FileOffsetOfRva(image, rva, offset);
}

bool ReadText(const Image& image, uint32_t rva, size_t maxLength, bool needNul, Text& text)
{
    uint64_t offset = 0;
    if (!OffsetOfRva(image, rva, offset)) {
        return false;
    }
    // A successful translation guarantees offset < size, so room is at least 1 and the cast loses
    // nothing. Room runs to the end of the bytes, not of the section.
    const size_t room = image.bytes.size - static_cast<size_t>(offset);
    const size_t limit = room < maxLength ? room : maxLength;
    const char* start = reinterpret_cast<const char*>(image.bytes.data + offset);
    size_t length = 0;
    while (length < limit && start[length] != 0) {
        ++length;
    }
    // The room test must come first, as start[room] lies outside the bytes. If the loop stopped at
    // maxLength instead, that byte is readable, and a NUL there accepts a text of exactly
    // maxLength bytes.
    if (needNul && (length == room || start[length] != 0)) {
        return false;
    }
    text = {start, length};
    return true;
}

bool VisitImportedDllNames(const Image& image, ImportNameVisitor visit, void* context)
{
    DataDirectory imports;
    if (!ReadDataDirectory(image.bytes, image.headers, kImportDirectory, imports) ||
        imports.rva == 0) {
        return false;
    }
    uint64_t table = 0;
    if (!OffsetOfRva(image, imports.rva, table)) {
        return false;
    }
    // The directory's size is not consulted: the walk ends at the terminating descriptor, at the
    // end of the bytes or at this cap.
    for (uint32_t i = 0; i < kMaxImportDescriptors; ++i) {
        const uint64_t at = table + uint64_t{kImportDescriptorSize} * i;
        uint32_t name = 0, thunks = 0;
        if (!Read32(image.bytes, at + kImportNameField, name) ||
            !Read32(image.bytes, at + kImportThunksField, thunks)) {
            return false;
        }
        if (name == 0 && thunks == 0) {
            return false;  // the terminating descriptor
        }
        Text text;
        // A zero name with nonzero thunks is skipped, not taken for the end of the table.
        if (name == 0 || !ReadText(image, name, kMaxImportNameLength, false, text)) {
            continue;
        }
        if (visit(text, context)) {
            return true;
        }
    }
    return false;
}

ExportStatus ReadExportDirectory(const Image& image, ExportDirectory& e)
{
    e = {};
    if (!ReadDataDirectory(image.bytes, image.headers, kExportDirectory, e.directory)) {
        return ExportStatus::Truncated;
    }
    if (e.directory.rva == 0) {
        return ExportStatus::None;
    }
    uint64_t at = 0;
    if (!OffsetOfRva(image, e.directory.rva, at) ||
        !Read32(image.bytes, at + kExportBaseField, e.base) ||
        !Read32(image.bytes, at + kExportFunctionCountField, e.functionCount) ||
        !Read32(image.bytes, at + kExportNameCountField, e.nameCount) ||
        !Read32(image.bytes, at + kExportAddressTableField, e.addressTable) ||
        !Read32(image.bytes, at + kExportNameTableField, e.nameTable) ||
        !Read32(image.bytes, at + kExportOrdinalTableField, e.ordinalTable)) {
        return ExportStatus::Truncated;
    }
    // Ordinal table entries are 16 bits wide, so they cannot name a slot beyond 0xFFFF. The cap
    // also bounds callers that loop over these counts.
    if (e.functionCount > 0x10000 || e.nameCount > e.functionCount) {
        return ExportStatus::CountsOutOfRange;
    }
    return ExportStatus::Ok;
}

namespace {

// The 32-bit or 16-bit entry `index` of a table at rva; false when outside the image.
bool ReadTableEntry(const Image& image, uint32_t table, uint32_t index, unsigned width,
                    uint32_t& value)
{
    uint64_t offset = 0;
    // Each entry is translated on its own, which checks its first byte's place; the read then
    // checks the full width. Entry 3 of a 4-byte table at 0x2000 is at RVA 0x200C.
    return OffsetOfRva(image, static_cast<uint32_t>(table + width * index), offset) &&
           ReadLittleEndian(image.bytes, offset, width, value);
}

}  // namespace

bool ReadExportAddress(const Image& image, const ExportDirectory& exports, uint32_t index,
                       uint32_t& rva)
{
    // The index is not compared with functionCount here; keeping it below is the caller's part.
    return ReadTableEntry(image, exports.addressTable, index, 4, rva);
}

bool ReadExportName(const Image& image, const ExportDirectory& exports, uint32_t index,
                    uint32_t& slot, Text& name)
{
    uint32_t nameRva = 0;
    // The name and ordinal tables run in parallel, so one index serves both. The ordinal entry is
    // a slot number without the base: with base 5, entry 2 means slot 2, exported as ordinal 7.
    // The slot may be written even when the result is false.
    return ReadTableEntry(image, exports.nameTable, index, 4, nameRva) &&
           ReadTableEntry(image, exports.ordinalTable, index, 2, slot) &&
           slot < exports.functionCount &&
           ReadText(image, nameRva, kMaxExportNameLength, true, name);
}

}  // namespace aa::pe
