// Test support: builds PE32 images laid out as in memory (headers at offset 0, each section's
// bytes at its virtual address), for scanning and header-walk tests in both builds.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace aa::test {

struct SyntheticSection {
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
    uint32_t characteristics = 0;
};

constexpr uint32_t kCode = 0x60000020;      // code | execute | read
constexpr uint32_t kData = 0xC0000040;      // initialised data | read | write
constexpr uint32_t kReadOnly = 0x40000040;  // initialised data | read

// The image: `size` zero bytes with a DOS header, NT headers (e_lfanew = 0x80, 16 data
// directories) and the given section table, which follows the optional header of
// `optionalHeaderSize` bytes (by default just large enough for the data directories).
inline std::vector<uint8_t> BuildImage(uint32_t size, const std::vector<SyntheticSection>& sections,
                                       uint32_t dataDirectories = 16,
                                       uint32_t optionalHeaderSize = 0)
{
    if (optionalHeaderSize == 0) optionalHeaderSize = 0x60 + 8 * dataDirectories;
    std::vector<uint8_t> image(size, 0);
    auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    auto put16 = [&](uint32_t at, uint16_t v) { std::memcpy(&image[at], &v, 2); };
    const uint32_t nt = 0x80;
    image[0] = 'M';
    image[1] = 'Z';
    put32(0x3C, nt);
    put32(nt, 0x00004550);  // "PE\0\0"
    put16(nt + 4, 0x014C);  // i386
    put16(nt + 6, static_cast<uint16_t>(sections.size()));
    put16(nt + 20, static_cast<uint16_t>(optionalHeaderSize));
    put16(nt + 24, 0x010B);  // PE32 optional header
    put32(nt + 24 + 28, 0x400000);
    put32(nt + 24 + 56, size);  // SizeOfImage
    put32(nt + 0x74, dataDirectories);
    uint32_t header = nt + 24 + optionalHeaderSize;
    for (const SyntheticSection& s : sections) {
        put32(header + 8, s.virtualSize);
        put32(header + 12, s.virtualAddress);
        put32(header + 16, s.rawSize);
        put32(header + 20, s.rawPointer);
        put32(header + 36, s.characteristics);
        header += 40;
    }
    return image;
}

// An image (from BuildImage) whose import directory (data directory 1, at 0x2000) names `dlls`
// in order: one descriptor each, their names from 0x2100 on, 0x20 bytes apart, and the
// terminating descriptor. The image must span 0x2000 to 0x2100 + 0x20 per name.
inline void PutImports(std::vector<uint8_t>& image, const std::vector<const char*>& dlls)
{
    auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    const uint32_t directory = 0x80 + 0x78 + 8;  // e_lfanew 0x80, data directory 1
    put32(directory, 0x2000);
    put32(directory + 4, static_cast<uint32_t>(20 * (dlls.size() + 1)));
    for (uint32_t i = 0; i < dlls.size(); ++i) {
        const uint32_t descriptor = 0x2000 + 20 * i;
        put32(descriptor, 0x2200);  // lookup table
        put32(descriptor + 12, 0x2100 + 0x20 * i);
        put32(descriptor + 16, 0x2300);  // address table
        std::memcpy(&image[0x2100 + 0x20 * i], dlls[i], std::strlen(dlls[i]) + 1);
    }
}

}  // namespace aa::test
