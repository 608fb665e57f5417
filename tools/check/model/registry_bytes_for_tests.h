// For the tests of registry values: a value's bytes written down as the registry API gives
// them (little-endian UTF-16 with its NUL, counted bytes) and shown as lower-case hex digits, as
// the install record holds them. Test-only, header-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace aa::test {

inline std::string HexOf(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for (const int v : values) {
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
}

// ASCII text as a REG_SZ's bytes: each character a UTF-16 unit, then the NUL.
inline std::vector<uint8_t> Utf16Z(std::string_view ascii)
{
    std::vector<uint8_t> bytes;
    for (const char c : ascii) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// 0, 1, 2, ... (`count` bytes): a binary value long enough to wrap.
inline std::vector<uint8_t> Counting(size_t count)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>(i));
    }
    return bytes;
}

}  // namespace aa::test
