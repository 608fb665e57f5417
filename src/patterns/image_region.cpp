#include "patterns/image_region.h"

#include <cstring>

namespace aa {
namespace {

constexpr uint32_t kExecuteFlag = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE
constexpr uint32_t kWriteFlag = 0x80000000;    // IMAGE_SCN_MEM_WRITE
constexpr uint32_t kSectionHeaderSize = 40;

// Reads a little-endian 32-bit field at image + offset (unaligned-safe).
uint32_t Read32(const uint8_t* image, uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, image + offset, sizeof value);
    return value;
}

// Reads a little-endian 16-bit field at image + offset.
uint16_t Read16(const uint8_t* image, uint32_t offset)
{
    uint16_t value;
    std::memcpy(&value, image + offset, sizeof value);
    return value;
}

struct SectionTable {
    uint32_t count;
    uint32_t first;  // offset of the first section header
};

// Where the section table lies: after the last data directory of the NT headers. An empty
// table when the NT headers or the table would reach past the first `headerSize` bytes.
SectionTable FindSectionTable(const uint8_t* image, uint32_t headerSize)
{
    // The fields read here, as offsets past e_lfanew: up to NumberOfRvaAndSizes (+0x74).
    constexpr uint64_t kNtFieldsEnd = 0x78;
    if (headerSize < 0x40) return {0, 0};
    const uint32_t nt = Read32(image, 0x3C);
    if (uint64_t{nt} + kNtFieldsEnd > headerSize) return {0, 0};
    const uint32_t sectionCount = Read16(image, nt + 6);
    const uint64_t tableStart =
        uint64_t{nt} + kNtFieldsEnd + 8 * uint64_t{Read32(image, nt + 0x74)};
    if (tableStart + uint64_t{sectionCount} * kSectionHeaderSize > headerSize) return {0, 0};
    return {sectionCount, static_cast<uint32_t>(tableStart)};
}

}  // namespace

uint32_t SearchRegionEndOffset(const uint8_t* image, uint32_t headerSize)
{
    const auto [sectionCount, firstSection] = FindSectionTable(image, headerSize);

    bool executableSeen = false;
    uint32_t end = 0;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint32_t header = firstSection + i * kSectionHeaderSize;
        const uint32_t rawSize = Read32(image, header + 16);
        const uint32_t size = rawSize != 0 ? rawSize : Read32(image, header + 8);
        if (Read32(image, header + 36) & kExecuteFlag) {
            end = Read32(image, header + 12) + size;
            executableSeen = true;
        }
        if (i + 1 == sectionCount && !executableSeen) {
            end = Read32(image, header + 20) + size;
        }
    }
    return end;
}

bool WritableSectionHolds(const uint8_t* image, uint32_t offset, uint32_t size, uint32_t headerSize)
{
    const auto [sectionCount, firstSection] = FindSectionTable(image, headerSize);
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint32_t header = firstSection + i * kSectionHeaderSize;
        if ((Read32(image, header + 36) & kWriteFlag) == 0) {
            continue;
        }
        const uint32_t virtualSize = Read32(image, header + 8);
        const uint64_t start = Read32(image, header + 12);
        const uint64_t end = start + (virtualSize != 0 ? virtualSize : Read32(image, header + 16));
        if (offset >= start && uint64_t{offset} + size <= end) {
            return true;
        }
    }
    return false;
}

}  // namespace aa
