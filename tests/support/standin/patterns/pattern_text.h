// Test-only stand-in for the pattern engine's text builder (see byte_pattern.h here).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace aa {

inline std::string PatternTextFromBytes(uint8_t first, uint8_t second, uint32_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X ", first, second, value & 0xFF,
                  (value >> 8) & 0xFF, (value >> 16) & 0xFF, value >> 24);
    return text;
}

}  // namespace aa
