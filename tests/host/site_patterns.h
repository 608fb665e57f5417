// The code sequences the plug-in looks for in a host, and a plain masked search for them over
// an image laid out as in memory. For the fixture's own checks; the plug-in has its own engine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace aa::test {

inline constexpr const char* kEntryPattern = "81 EC 04 01 00 00 8B 15";
inline constexpr const char* kTwoBytePattern = "6A 00 6A 00 E8 ? ? ? ? 83 C4 08 B8 01 00 00 00 5B";
inline constexpr const char* kResolutionPattern =
    "C7 05 ? ? ? ? 00 04 00 00 C7 05 ? ? ? ? 00 03 00 00 C7 05 ? ? ? ? 10 00 00 00";
inline constexpr const char* kFormAPattern = "D9 05 ? ? ? ? 8B 44 24 04 8B 4C 24";
inline constexpr const char* kFormBPattern = "8B 44 24 04 8B 4C 24 08 C7 00 00 00 80";
inline constexpr const char* kOffsetPattern = "D9 05 ? ? ? ? 56 8B F1 8B 86";
inline constexpr const char* kFactorPattern = "50 D8 0D ? ? ? ? D9 5C 24 20 DB 47 0C";
inline constexpr const char* kContinuationPattern = "D8 C9 D9 44 24 0C D8 0D ? ? ? ? 75";
inline constexpr const char* kCall1Pattern = "E8 ? ? ? ? EB 04 DD D8 DD D8";
inline constexpr const char* kCall2Pattern = "E8 ? ? ? ? D9 44 24 24 0F B6 4E";
inline constexpr const char* kFovPattern = "D8 0D ? ? ? ? 55 8B EF 2B DD C1 FB 02 8D 68 01 3B EB";
inline constexpr const char* kDisplayLoadPattern = "8B 0D ? ? ? ? 89 16 8B 01 6A 20";

// "D8 0D" or "D9 05" followed by the four bytes of address, least significant first.
inline std::string WithAddress(const char* opcode, uint32_t address)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s %02X %02X %02X %02X", opcode, address & 0xFF,
                  (address >> 8) & 0xFF, (address >> 16) & 0xFF, address >> 24);
    return text;
}

// Offsets from image of every match of text (two-digit hex tokens, "?" for any byte) that
// lies wholly within [0, end), ascending.
inline std::vector<uint32_t> FindAll(const uint8_t* image, uint32_t end, const std::string& text)
{
    std::vector<uint8_t> bytes;
    std::vector<bool> fixed;
    std::istringstream tokens(text);
    std::string token;
    while (tokens >> token) {
        fixed.push_back(token != "?");
        bytes.push_back(fixed.back() ? static_cast<uint8_t>(std::stoul(token, nullptr, 16)) : 0);
    }
    std::vector<uint32_t> matches;
    for (uint32_t at = 0; at + bytes.size() <= end; ++at) {
        bool match = true;
        for (size_t j = 0; j < bytes.size() && match; ++j) {
            match = !fixed[j] || image[at + j] == bytes[j];
        }
        if (match) {
            matches.push_back(at);
        }
    }
    return matches;
}

}  // namespace aa::test
