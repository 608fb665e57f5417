/*
 * Checks the bytes of an executable in stages, lays them out in memory, and lists the DLL names
 * found in such a layout. MapPeFile goes from the headers to the section table, then to the bounds
 * and overlaps of the sections, and allocates and copies only after that, so the copies rely on
 * the earlier checks. ImportedDllNames works on the mapped memory and not on the file's bytes, so
 * it needs a successful mapping first.
 */
#include "tools/check/model/pe_file.h"

#include <algorithm>
#include <cstring>

#include "patterns/image_region.h"
#include "pe/pe_image.h"

namespace aa::check {
namespace {

constexpr uint32_t kMaxSections = 96;  // the Windows loader's own limit
constexpr uint32_t kMaxDataDirectories = 16;

// `ok` keeps its default of false and the image stays empty, so a failed result carries nothing
// but the reason.
MapResult Fail(std::string reason)
{
    MapResult result;
    result.error = std::move(reason);
    return result;
}

}  // namespace

MapResult MapPeFile(const std::vector<uint8_t>& file, uint32_t maxImageSize)
{
    if (file.empty()) {
        return Fail("the file is empty");
    }
    const pe::Bytes bytes{file.data(), file.size()};
    pe::NtHeaders nt;
    const pe::HeaderStatus status = pe::ReadNtHeaders(bytes, nt);
    switch (status) {
        case pe::HeaderStatus::NoDosHeader:
            return Fail("not a Windows executable (no MZ header)");
        case pe::HeaderStatus::TruncatedDosHeader:
            return Fail("truncated DOS header");
        case pe::HeaderStatus::NtOutside:
            return Fail("e_lfanew points outside the file");
        case pe::HeaderStatus::NoSignature:
            return Fail("not a PE executable (no PE signature)");
        case pe::HeaderStatus::TruncatedFileHeader:
            return Fail("truncated PE header");
        // A cut optional header is let through here so that the magic and machine tests can first
        // name a 64-bit or foreign file; what passes them is refused as truncated further down.
        case pe::HeaderStatus::TruncatedOptional:
        case pe::HeaderStatus::Ok:
            break;
    }
    if (nt.magic == pe::kPe32PlusMagic) {
        return Fail("a 64-bit (PE32+) executable; the plug-in is for 32-bit games");
    }
    if (nt.magic != pe::kPe32Magic) {
        return Fail("unknown optional header (not PE32)");
    }
    if (nt.machine != pe::kMachineI386) {
        return Fail("not an i386 executable");
    }
    if (status == pe::HeaderStatus::TruncatedOptional) {
        return Fail("truncated optional header");
    }
    if (nt.directoryCount > kMaxDataDirectories) {
        return Fail("absurd number of data directories");
    }
    if (nt.sectionCount > kMaxSections) {
        return Fail("absurd number of sections");
    }
    const uint32_t sizeOfImage = nt.sizeOfImage;
    // SizeOfImage is the file's own claim and sets the size of the allocation below, so it is
    // limited before anything is reserved.
    if (sizeOfImage > maxImageSize) {
        return Fail("absurd SizeOfImage");
    }
    const pe::SectionTable table = pe::SectionTableOf(nt);
    const uint64_t tableEnd = pe::SectionTableEnd(table);
    if (tableEnd > file.size()) {
        return Fail("the section table lies outside the file");
    }
    // SizeOfHeaders may be smaller than what the section table really takes, so the larger end
    // counts. A table ending at 0x1C8 with SizeOfHeaders 0x200 gives 0x200.
    const uint64_t headersEnd = std::max<uint64_t>(tableEnd, nt.sizeOfHeaders);
    if (headersEnd > sizeOfImage) {
        return Fail("SizeOfImage is smaller than the headers");
    }

    std::vector<pe::Section> sections(table.count);
    for (uint32_t i = 0; i < table.count; ++i) {
        pe::Section& s = sections[i];
        pe::ReadSection(bytes, table, i, s);  // inside the file: checked above
        // Raw data is copied in full even where it is longer than the virtual size, so the larger
        // of the two has to fit.
        const uint64_t span = std::max(s.virtualSize, s.rawSize);
        // The sum is taken in 64 bits: 0xFFFFFF00 + 0x200 would wrap to 0x100 in 32 bits and pass.
        if (uint64_t{s.virtualAddress} + span > sizeOfImage) {
            return Fail("section " + std::to_string(i + 1) + " lies outside SizeOfImage");
        }
        // Without raw data the raw pointer is not used for copying, so its value does not matter.
        if (s.rawSize != 0 && uint64_t{s.rawPointer} + s.rawSize > file.size()) {
            return Fail("section " + std::to_string(i + 1) +
                        " raw data lies outside the file (truncated?)");
        }
        if (s.virtualAddress < headersEnd && span != 0) {
            return Fail("section " + std::to_string(i + 1) + " overlaps the headers");
        }
    }
    // Compares each pair once, at most 4560 pairs for 96 sections. The ranges exclude their end,
    // so sections that merely touch pass, while 0x1000-0x1300 and 0x1200-0x1400 overlap.
    for (uint32_t i = 0; i < table.count; ++i) {
        for (uint32_t j = i + 1; j < table.count; ++j) {
            const pe::Section& a = sections[i];
            const pe::Section& b = sections[j];
            const uint64_t aEnd = uint64_t{a.virtualAddress} + std::max(a.virtualSize, a.rawSize);
            const uint64_t bEnd = uint64_t{b.virtualAddress} + std::max(b.virtualSize, b.rawSize);
            if (a.virtualAddress < bEnd && b.virtualAddress < aEnd) {
                return Fail("sections " + std::to_string(i + 1) + " and " + std::to_string(j + 1) +
                            " overlap");
            }
        }
    }

    MapResult result;
    MappedImage& image = result.image;
    image.imageBase = nt.imageBase;
    image.isDll = (nt.characteristics & pe::kFileIsDll) != 0;
    image.memory.assign(sizeOfImage, 0);
    // SizeOfHeaders is not checked against the file's length, so the copy stops at the end of the
    // file; the rest stays zero.
    std::memcpy(image.memory.data(), file.data(),
                static_cast<size_t>(std::min<uint64_t>(headersEnd, file.size())));
    for (const pe::Section& s : sections) {
        // The bounds check above keeps virtualAddress + rawSize within sizeOfImage, so the
        // subtraction cannot wrap.
        const uint32_t copy = std::min(s.rawSize, sizeOfImage - s.virtualAddress);
        if (copy != 0) {
            std::memcpy(image.memory.data() + s.virtualAddress, file.data() + s.rawPointer, copy);
        }
    }
    // The plug-in scans up to the end its own header walk finds; with no executable section
    // that end comes from file offsets and may lie past SizeOfImage: back it with zeros.
    const uint32_t regionEnd = SearchRegionEndOffset(image.memory.data());
    if (regionEnd > image.memory.size()) {
        if (regionEnd > maxImageSize) {
            return Fail("the search region ends past any plausible image");
        }
        // From here on the memory can be larger than SizeOfImage, so its size must not be taken
        // for that field.
        image.memory.resize(regionEnd, 0);
    }
    result.ok = true;
    return result;
}

std::vector<std::string> ImportedDllNames(const MappedImage& image)
{
    std::vector<std::string> names;
    pe::Image mapped;
    if (!pe::OpenImage({image.memory.data(), image.memory.size()}, pe::Layout::Mapped, mapped)) {
        return names;
    }
    // The lambda captures nothing and reaches `names` through the context pointer. It returns
    // false for each name so that the walk goes on to the next.
    pe::VisitImportedDllNames(
        mapped,
        [](pe::Text name, void* context) {
            static_cast<std::vector<std::string>*>(context)->emplace_back(name.data, name.length);
            return false;
        },
        &names);
    return names;
}

}  // namespace aa::check
