/*
 * Answers questions about a PE image from its section table: where a pattern search has to stop,
 * and whether a byte range is writable. Both functions pass the header length along with the
 * pointer and let pe::FindSectionTable validate the table before any entry is read. If that fails
 * they return 0 or false, so callers see an empty region or no writable section.
 */
#include "patterns/image_region.h"

#include "pe/pe_image.h"

namespace aa {

uint32_t SearchRegionEndOffset(const uint8_t* image, uint32_t headerSize)
{
    const pe::Bytes headers{image, headerSize};
    pe::SectionTable table;
    if (!pe::FindSectionTable(headers, table)) {
        return 0;
    }
    bool executableSeen = false;
    uint32_t end = 0;
    for (uint32_t i = 0; i < table.count; ++i) {
        pe::Section s;
        pe::ReadSection(headers, table, i, s);  // inside: FindSectionTable checked the table
        const uint32_t size = s.rawSize != 0 ? s.rawSize : s.virtualSize;
        if (s.characteristics & pe::kSectionExecute) {
            // Overwritten by each executable section, so a later entry at a lower address still
            // sets the end.
            end = s.virtualAddress + size;
            executableSeen = true;
        }
        if (i + 1 == table.count && !executableSeen) {
            end = s.rawPointer + size;
        }
    }
    return end;
}

bool WritableSectionHolds(const uint8_t* image, uint32_t offset, uint32_t size, uint32_t headerSize)
{
    const pe::Bytes headers{image, headerSize};
    pe::SectionTable table;
    if (!pe::FindSectionTable(headers, table)) {
        return false;
    }
    for (uint32_t i = 0; i < table.count; ++i) {
        pe::Section s;
        pe::ReadSection(headers, table, i, s);
        if ((s.characteristics & pe::kSectionWrite) == 0) {
            continue;
        }
        const uint64_t start = s.virtualAddress;
        // The 64-bit sums cannot wrap: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010, where
        // 32 bits would give 0x10 and pass the end check.
        const uint64_t end = start + (s.virtualSize != 0 ? s.virtualSize : s.rawSize);
        if (offset >= start && uint64_t{offset} + size <= end) {
            return true;
        }
    }
    return false;
}

}  // namespace aa
