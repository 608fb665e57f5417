#include "patterns/image_region.h"

#include <cstring>

namespace aa {
namespace {

constexpr uint32_t kExecuteFlag = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE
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

}  // namespace

uint32_t SearchRegionEndOffset(const uint8_t* image, uint32_t headerSize)
{
    // The fields read below, as offsets past e_lfanew: up to NumberOfRvaAndSizes (+0x74).
    constexpr uint64_t kNtFieldsEnd = 0x78;
    if (headerSize < 0x40) return 0;
    const uint32_t nt = Read32(image, 0x3C);
    if (uint64_t{nt} + kNtFieldsEnd > headerSize) return 0;
    const uint32_t sectionCount = Read16(image, nt + 6);
    const uint64_t tableStart = uint64_t{nt} + kNtFieldsEnd + 8 * uint64_t{Read32(image, nt + 0x74)};
    if (tableStart + uint64_t{sectionCount} * kSectionHeaderSize > headerSize) return 0;
    const auto firstSection = static_cast<uint32_t>(tableStart);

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

}  // namespace aa
