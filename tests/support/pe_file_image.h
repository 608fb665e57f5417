// Test support: an executable file laid out as the loader maps it (headers at offset 0, each
// section's raw bytes at its virtual address, the rest zero), for planning over a host file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace aa::test {

// The mapped image of the PE32 file at `path`; empty when the file cannot be read.
inline std::vector<uint8_t> MapPeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 0x200) {
        return {};
    }
    auto read = [&](uint32_t at, uint32_t size) {
        uint32_t value = 0;
        std::memcpy(&value, &file[at], size);
        return value;
    };
    const uint32_t nt = read(0x3C, 4);
    const uint32_t sections = read(nt + 6, 2);
    const uint32_t firstSection = nt + 24 + read(nt + 20, 2);
    std::vector<uint8_t> image(read(nt + 24 + 56, 4), 0);
    std::memcpy(image.data(), file.data(), std::min<size_t>(read(nt + 24 + 60, 4), image.size()));
    for (uint32_t s = 0; s < sections; ++s) {
        const uint32_t header = firstSection + 40 * s;
        const uint32_t virtualSize = read(header + 8, 4);
        const uint32_t virtualAddress = read(header + 12, 4);
        const uint32_t rawSize = read(header + 16, 4);
        const uint32_t rawPointer = read(header + 20, 4);
        const uint32_t size = virtualSize == 0 ? rawSize : std::min(rawSize, virtualSize);
        if (rawPointer + size <= file.size() && virtualAddress + size <= image.size()) {
            std::memcpy(&image[virtualAddress], &file[rawPointer], size);
        }
    }
    return image;
}

}  // namespace aa::test
