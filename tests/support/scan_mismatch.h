// Test support: a scan's matches against the plain scan's, told so that a fault shows itself
// without a debugger: the pattern as its text reads, the region, the limit, the first match
// that differs (expected and found, in hexadecimal) and the region's bytes at both places.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace aa::test {

// The pattern as text: "8B" for an exact byte, "8?" or "?B" for a nibble, "??" for a wildcard,
// and "[8B/F3]" for any other mask.
inline std::string PatternTextOf(const std::vector<uint8_t>& bytes,
                                 const std::vector<uint8_t>& masks)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t j = 0; j < bytes.size(); ++j) {
        const uint8_t mask = masks[j];
        const uint8_t value = bytes[j] & mask;
        if (!text.empty()) text += ' ';
        if (mask == 0xFF || mask == 0xF0 || mask == 0x0F || mask == 0x00) {
            text += (mask & 0xF0) != 0 ? kDigits[value >> 4] : '?';
            text += (mask & 0x0F) != 0 ? kDigits[value & 0xF] : '?';
        } else {
            char odd[16];
            std::snprintf(odd, sizeof odd, "[%02X/%02X]", value, mask);
            text += odd;
        }
    }
    return text;
}

// The region's bytes from `offset` on, at most `count` of them, in hexadecimal.
inline std::string RegionBytes(const uint8_t* region, size_t size, size_t offset, size_t count)
{
    std::string text;
    for (size_t i = offset; i < std::min(size, offset + count); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", region[i]);
        if (!text.empty()) text += ' ';
        text += byte;
    }
    return text.empty() ? "(outside the region)" : text;
}

inline std::string Address(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Empty when `found` equals `expected` (both addresses, the region's first byte at `base`);
// else the case and the first difference. (Built by appending: GCC 12 misreads chains of
// string additions here.)
inline std::string ScanMismatch(const uint8_t* region, size_t size, uint32_t base,
                                const std::vector<uint8_t>& bytes,
                                const std::vector<uint8_t>& masks, uint32_t limit,
                                const std::vector<uint32_t>& expected,
                                const std::vector<uint32_t>& found)
{
    if (found == expected) return "";
    std::string text = "pattern \"";
    text += PatternTextOf(bytes, masks);
    text += "\" over ";
    text += std::to_string(size);
    text += " bytes at ";
    text += Address(base);
    text += ", limit ";
    text += limit == 0 ? std::string("none") : std::to_string(limit);
    text += ": ";
    text += std::to_string(found.size());
    text += " matches, expected ";
    text += std::to_string(expected.size());
    size_t i = 0;
    while (i < found.size() && i < expected.size() && found[i] == expected[i]) ++i;
    text += "; first difference at match ";
    text += std::to_string(i);
    const auto show = [&](const char* what, uint32_t address) {
        text += "\n  ";
        text += what;
        text += ' ';
        text += Address(address);
        text += ": ";
        text += RegionBytes(region, size, address - base, bytes.size());
    };
    if (i < expected.size()) show("expected", expected[i]);
    if (i < found.size()) show("found   ", found[i]);
    if (i >= expected.size()) text += "\n  expected no further match";
    if (i >= found.size()) text += "\n  found no further match";
    return text;
}

}  // namespace aa::test
