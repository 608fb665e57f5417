/*
 * Turns the bytes of a 32-bit PE file into the memory layout it would have once loaded, and lists
 * the DLLs that such an image imports. MapPeFile checks headers, section bounds and overlaps
 * before it allocates or copies anything, so the copying needs few checks of its own. Each refusal
 * returns a readable reason. ImportedDllNames then works on the mapped image rather than on the
 * file, because import tables refer to addresses in memory.
 */
#include "tools/check/pe_file.h"

#include <algorithm>
#include <cstring>

#include "loader/import_names.h"
#include "patterns/image_region.h"

namespace aa::check {
namespace {

constexpr uint32_t kMaxSections = 96;  // the Windows loader's own limit
constexpr uint32_t kMaxDataDirectories = 16;
constexpr uint32_t kSectionHeaderSize = 40;

// Reads a little-endian value at `offset`; false when it does not lie inside `bytes`.
template <class T>
bool ReadAt(const std::vector<uint8_t>& bytes, uint64_t offset, T& value)
{
    // Subtracting only after the first test avoids the overflow that offset + sizeof(T) could
    // have. With 64 bytes, a four-byte read at 60 fits and one at 61 does not.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

MapResult Fail(std::string reason)
{
    MapResult result;
    result.error = std::move(reason);
    return result;
}

// The virtual fields place the section relative to the start of the image; the raw ones locate its
// data in the file.
struct Section {
    uint32_t virtualAddress, virtualSize, rawSize, rawPointer;
};

}  // namespace

MapResult MapPeFile(const std::vector<uint8_t>& file, uint32_t maxImageSize)
{
    if (file.empty()) {
        return Fail("the file is empty");
    }
    uint16_t mz = 0;
    uint32_t nt = 0;
    if (!ReadAt(file, 0, mz) || mz != 0x5A4D) {
        return Fail("not a Windows executable (no MZ header)");
    }
    if (!ReadAt(file, 0x3C, nt)) {
        return Fail("truncated DOS header");
    }
    uint32_t signature = 0;
    if (!ReadAt(file, nt, signature)) {
        return Fail("e_lfanew points outside the file");
    }
    if (signature != 0x00004550) {
        return Fail("not a PE executable (no PE signature)");
    }
    uint16_t machine = 0, sectionCount = 0, optionalMagic = 0;
    uint32_t imageBase = 0, sizeOfImage = 0, sizeOfHeaders = 0, directoryCount = 0;
    uint16_t characteristics = 0;
    // Offsets count from the signature: four bytes of it, then the 20-byte file header, so the
    // optional header starts at 24. Widening nt to 64 bits keeps a huge value from wrapping round
    // to a valid offset.
    if (!ReadAt(file, uint64_t{nt} + 4, machine) || !ReadAt(file, uint64_t{nt} + 6, sectionCount) ||
        !ReadAt(file, uint64_t{nt} + 22, characteristics) ||
        !ReadAt(file, uint64_t{nt} + 24, optionalMagic)) {
        return Fail("truncated PE header");
    }
    // Tested before the machine type, so a 64-bit game gets this message instead of the vaguer one
    // about i386. The offsets read further down also hold only for the PE32 layout.
    if (optionalMagic == 0x20B) {
        return Fail("a 64-bit (PE32+) executable; the plug-in is for 32-bit games");
    }
    if (optionalMagic != 0x10B) {
        return Fail("unknown optional header (not PE32)");
    }
    if (machine != 0x14C) {
        return Fail("not an i386 executable");
    }
    if (!ReadAt(file, uint64_t{nt} + 52, imageBase) ||
        !ReadAt(file, uint64_t{nt} + 80, sizeOfImage) ||
        !ReadAt(file, uint64_t{nt} + 84, sizeOfHeaders) ||
        !ReadAt(file, uint64_t{nt} + 0x74, directoryCount)) {
        return Fail("truncated optional header");
    }
    if (directoryCount > kMaxDataDirectories) {
        return Fail("absurd number of data directories");
    }
    // The limit also bounds the pairwise overlap check below to 96 * 95 / 2 = 4560 comparisons.
    if (sectionCount > kMaxSections) {
        return Fail("absurd number of sections");
    }
    if (sizeOfImage > maxImageSize) {
        return Fail("absurd SizeOfImage");
    }
    // Directories take eight bytes each, so with 16 of them the table starts at nt + 0x78 + 128 =
    // nt + 0xF8.
    const uint64_t firstSection = uint64_t{nt} + 0x78 + 8 * uint64_t{directoryCount};
    const uint64_t tableEnd = firstSection + uint64_t{kSectionHeaderSize} * sectionCount;
    if (tableEnd > file.size()) {
        return Fail("the section table lies outside the file");
    }
    // SizeOfHeaders may claim less than the section table needs; taking the larger keeps the whole
    // table in the mapped image.
    const uint64_t headersEnd = std::max<uint64_t>(tableEnd, sizeOfHeaders);
    if (headersEnd > sizeOfImage) {
        return Fail("SizeOfImage is smaller than the headers");
    }

    std::vector<Section> sections(sectionCount);
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint64_t h = firstSection + uint64_t{kSectionHeaderSize} * i;
        Section& s = sections[i];
        // The results can be ignored here, since the whole table was found to lie inside the file.
        ReadAt(file, h + 8, s.virtualSize);
        ReadAt(file, h + 12, s.virtualAddress);
        ReadAt(file, h + 16, s.rawSize);
        ReadAt(file, h + 20, s.rawPointer);
        // Raw data may be longer than the virtual size, and all of it is copied, so the larger one
        // counts: 0x1000 virtual and 0x1200 raw span 0x1200.
        const uint64_t span = std::max(s.virtualSize, s.rawSize);
        if (uint64_t{s.virtualAddress} + span > sizeOfImage) {
            return Fail("section " + std::to_string(i + 1) + " lies outside SizeOfImage");
        }
        // Without raw data the file pointer is not used, so its value does not matter.
        if (s.rawSize != 0 && uint64_t{s.rawPointer} + s.rawSize > file.size()) {
            return Fail("section " + std::to_string(i + 1) +
                        " raw data lies outside the file (truncated?)");
        }
        if (s.virtualAddress < headersEnd && span != 0) {
            return Fail("section " + std::to_string(i + 1) + " overlaps the headers");
        }
    }
    for (uint32_t i = 0; i < sectionCount; ++i) {
        for (uint32_t j = i + 1; j < sectionCount; ++j) {
            const Section& a = sections[i];
            const Section& b = sections[j];
            const uint64_t aEnd = uint64_t{a.virtualAddress} + std::max(a.virtualSize, a.rawSize);
            const uint64_t bEnd = uint64_t{b.virtualAddress} + std::max(b.virtualSize, b.rawSize);
            // The ranges exclude their ends, so sections at 0x1000-0x2000 and 0x2000-0x3000 touch
            // without overlapping.
            if (a.virtualAddress < bEnd && b.virtualAddress < aEnd) {
                return Fail("sections " + std::to_string(i + 1) + " and " + std::to_string(j + 1) +
                            " overlap");
            }
        }
    }

    MapResult result;
    MappedImage& image = result.image;
    image.imageBase = imageBase;
    image.isDll = (characteristics & 0x2000) != 0;
    // Starting from zeros gives the part of a section beyond its raw data the contents it has when
    // loaded.
    image.memory.assign(sizeOfImage, 0);
    std::memcpy(image.memory.data(), file.data(),
                static_cast<size_t>(std::min<uint64_t>(headersEnd, file.size())));
    for (const Section& s : sections) {
        // The span check above keeps virtualAddress within sizeOfImage, so the subtraction cannot
        // wrap.
        const uint32_t copy = std::min(s.rawSize, sizeOfImage - s.virtualAddress);
        if (copy != 0) {
            std::memcpy(image.memory.data() + s.virtualAddress, file.data() + s.rawPointer, copy);
        }
    }
    // The plug-in scans up to the end its own header walk finds; with no executable section
    // that end comes from file offsets and may lie past SizeOfImage: back it with zeros.
    const uint32_t regionEnd = SearchRegionEndOffset(image.memory.data());
    if (regionEnd > image.memory.size()) {
        // The size limit is applied again because this end does not come from SizeOfImage.
        if (regionEnd > maxImageSize) {
            return Fail("the search region ends past any plausible image");
        }
        image.memory.resize(regionEnd, 0);
    }
    result.ok = true;
    return result;
}

std::vector<std::string> ImportedDllNames(const MappedImage& image)
{
    std::vector<std::string> names;
    // The lambda captures nothing and gets the vector through the context pointer. Names are kept
    // in the order visited, with any repeats, and are built from the given length.
    loader::VisitImportedDllNames(
        image.memory.data(), image.memory.size(),
        [](const char* name, size_t length, void* context) {
            static_cast<std::vector<std::string>*>(context)->emplace_back(name, length);
            return false;
        },
        &names);
    return names;
}

}  // namespace aa::check
