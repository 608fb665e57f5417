// Test support: the plain masked scan that every faster scan must agree with. Every start in
// ascending order, each window compared in full; after a match the next start is behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace aa::test {

// Offsets of the matches of bytes/masks in region[0, size); limit 0 = no limit.
inline std::vector<uint32_t> ReferenceScan(const uint8_t* region, size_t size,
                                           const std::vector<uint8_t>& bytes,
                                           const std::vector<uint8_t>& masks, uint32_t limit)
{
    std::vector<uint32_t> found;
    const size_t length = bytes.size();
    if (length == 0) return found;
    for (size_t p = 0; p + length <= size;) {
        bool match = true;
        for (size_t j = 0; j < length && match; ++j)
            match = (region[p + j] & masks[j]) == (bytes[j] & masks[j]);
        if (!match) {
            ++p;
            continue;
        }
        found.push_back(static_cast<uint32_t>(p));
        if (found.size() == limit) break;
        p += length;
    }
    return found;
}

}  // namespace aa::test
