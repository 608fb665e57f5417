// Test support: text as the bytes of a file saved as UTF-16LE ("Unicode" in Notepad).
#pragma once

#include <string>
#include <string_view>

namespace aa::test {

// Each UTF-16 code unit as two bytes, low byte first; no byte-order mark is added.
inline std::string Utf16LeBytes(std::u16string_view units)
{
    std::string bytes;
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

}  // namespace aa::test
