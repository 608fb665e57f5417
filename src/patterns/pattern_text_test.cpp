/*
 * Checks the text builders in two ways. Fixed cases compare the text and then send it through
 * CompilePattern, which must give back the original bytes with exact masks. A sweep then puts each
 * byte value in each of the six token positions and compares it with snprintf's output, holding
 * the other positions at zero so that a misplaced token stands out.
 */
#include "patterns/pattern_text.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "patterns/pattern_compiler.h"

namespace aa {
namespace {

struct TextCase {
    uint8_t first;
    uint8_t second;
    uint32_t value;
    const char* text;
};

TEST(PatternTextFromBytes, SixUpperCaseTokensLeastSignificantFirst)
{
    const TextCase cases[] = {
        {0xD8, 0x0D, 0x00A1B2C3, "D8 0D C3 B2 A1 00 "},
        {0xD9, 0x05, 0x00000000, "D9 05 00 00 00 00 "},
        {0x0A, 0xFF, 0xFFFFFFFF, "0A FF FF FF FF FF "},
        {0x00, 0xab, 0x0A0B0C0D, "00 AB 0D 0C 0B 0A "},
    };
    for (const TextCase& c : cases) {
        const std::string text = PatternTextFromBytes(c.first, c.second, c.value);
        EXPECT_EQ(text, c.text);
        // Skips the two leading tokens, three characters each.
        EXPECT_EQ(PatternTextFromValue(c.value), std::string(c.text + 6));

        std::vector<uint8_t> bytes, masks;
        CompilePattern(text.c_str(), bytes, masks);
        // The value's bytes from the low end up: 0x00A1B2C3 gives C3, B2, A1, 00.
        const std::vector<uint8_t> expected = {c.first,
                                               c.second,
                                               static_cast<uint8_t>(c.value),
                                               static_cast<uint8_t>(c.value >> 8),
                                               static_cast<uint8_t>(c.value >> 16),
                                               static_cast<uint8_t>(c.value >> 24)};
        EXPECT_EQ(bytes, expected) << c.text;
        EXPECT_EQ(masks, std::vector<uint8_t>(6, 0xFF)) << c.text;
    }
}

// Every byte in every token position reads as the C library's "%02X " writes it.
TEST(PatternTextFromBytes, EachTokenIsWhatTheFormatGives)
{
    for (unsigned byte = 0; byte < 256; ++byte) {
        char token[8];
        std::snprintf(token, sizeof token, "%02X ", byte);
        const std::string t = token;
        const auto b = static_cast<uint8_t>(byte);
        EXPECT_EQ(PatternTextFromBytes(b, 0x00, 0), t + "00 00 00 00 00 ") << "first byte " << t;
        EXPECT_EQ(PatternTextFromBytes(0x00, b, 0), "00 " + t + "00 00 00 00 ")
            << "second byte " << t;
        for (int i = 0; i < 4; ++i) {
            std::string expected = "00 00 00 00 ";
            // Tokens are three characters wide, so value byte 2 replaces the characters from index
            // 6.
            expected.replace(static_cast<size_t>(3 * i), 3, t);
            // The unsigned type keeps the shift defined when a byte such as 0xFF moves up by 24
            // bits.
            EXPECT_EQ(PatternTextFromValue(uint32_t{byte} << (8 * i)), expected)
                << "value byte " << i << " = " << t;
        }
    }
}

}  // namespace
}  // namespace aa
