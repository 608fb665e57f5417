/*
 * Checks CompilePattern from its text input to the two vectors it fills. A table covers accepted
 * and rejected texts, a second test covers where the text ends and the null pointer, and a third
 * runs through all 256 exact byte values in both letter cases. Calls that expect an empty result
 * start from filled vectors, so a compiler that returned early without clearing them would fail.
 */
#include "patterns/pattern_compiler.h"

#include <gtest/gtest.h>

#include <string>

namespace aa {
namespace {

struct GrammarCase {
    std::string text;
    std::vector<uint8_t> bytes;  // empty: the text is outside the grammar (or has no token)
    std::vector<uint8_t> masks;
};

TEST(CompilePattern, GrammarTable)
{
    const GrammarCase cases[] = {
        {"8B 0D ? ? ? ? 89 16 8B 01 6A 20",
         {0x8B, 0x0D, 0, 0, 0, 0, 0x89, 0x16, 0x8B, 0x01, 0x6A, 0x20},
         {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {" 12  34 ", {0x12, 0x34}, {0xFF, 0xFF}},
        {"ab cD Ef", {0xAB, 0xCD, 0xEF}, {0xFF, 0xFF, 0xFF}},
        {"? ??", {0, 0}, {0, 0}},
        {"A? ?5 ??", {0xA0, 0x05, 0x00}, {0xF0, 0x0F, 0x00}},
        {"f? ?c 9?", {0xF0, 0x0C, 0x90}, {0xF0, 0x0F, 0xF0}},
        {"00 FF", {0x00, 0xFF}, {0xFF, 0xFF}},
        {"12", {0x12}, {0xFF}},
        // Outside the grammar: everything is dropped, also the valid tokens before the error.
        {"1", {}, {}},
        {"123", {}, {}},
        {"12 G1", {}, {}},
        {"12 1", {}, {}},
        {"12\t34", {}, {}},
        {"x?", {}, {}},
        {"?x", {}, {}},
        {"???", {}, {}},
        {"?? ???", {}, {}},
        {"12 34 5", {}, {}},
        {"-1", {}, {}},
        // No tokens at all.
        {"", {}, {}},
        {"    ", {}, {}},
    };
    for (const GrammarCase& c : cases) {
        // Stale content that no expected result contains, so leftovers show up in either
        // comparison.
        std::vector<uint8_t> bytes{0x55};
        std::vector<uint8_t> masks{0x55};
        CompilePattern(c.text.c_str(), bytes, masks);
        EXPECT_EQ(bytes, c.bytes) << '"' << c.text << '"';
        EXPECT_EQ(masks, c.masks) << '"' << c.text << '"';
    }
}

TEST(CompilePattern, TextEndsAtItsFirstNulAndNullIsEmpty)
{
    std::vector<uint8_t> bytes{1};
    std::vector<uint8_t> masks{1};
    // The explicit length keeps the characters behind the NUL. The 'G' there is outside the
    // grammar, so reading on would empty both vectors.
    const std::string withNul("AB\0 G", 5);
    CompilePattern(withNul.c_str(), bytes, masks);
    EXPECT_EQ(bytes, std::vector<uint8_t>{0xAB});
    EXPECT_EQ(masks, std::vector<uint8_t>{0xFF});

    // Both vectors still hold the entry from the call above, which the null text has to remove.
    CompilePattern(nullptr, bytes, masks);
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(masks.empty());
}

TEST(CompilePattern, EveryByteValueInBothCases)
{
    const char* digits[] = {"0123456789ABCDEF", "0123456789abcdef"};
    for (const char* d : digits) {
        for (int v = 0; v < 256; ++v) {
            // The high digit comes first: 0xA7 picks d[10] and d[7], giving "A7" or "a7".
            const char text[] = {d[v >> 4], d[v & 15], '\0'};
            std::vector<uint8_t> bytes, masks;
            CompilePattern(text, bytes, masks);
            ASSERT_EQ(bytes, std::vector<uint8_t>{static_cast<uint8_t>(v)}) << text;
            ASSERT_EQ(masks, std::vector<uint8_t>{0xFF}) << text;
        }
    }
}

}  // namespace
}  // namespace aa
