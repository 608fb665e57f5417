#include "patterns/pattern_text.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(PatternTextFromValue(c.value), std::string(c.text + 6));

        std::vector<uint8_t> bytes, masks;
        CompilePattern(text.c_str(), bytes, masks);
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

TEST(FormatText, GrowsUntilTheWholeOutputFits)
{
    for (int length : {0, 1, 1022, 1023, 1024, 1025, 2047, 5000, 70000}) {
        const std::string expected(static_cast<size_t>(length), 'x');
        EXPECT_EQ(FormatText("%s", expected.c_str()), expected) << length;
        // Width padding: the output length is known only to the formatter.
        const std::string padded = FormatText("%*d|", length, 7);
        ASSERT_EQ(padded.size(), static_cast<size_t>(length > 1 ? length : 1) + 1) << length;
        EXPECT_EQ(padded.substr(padded.size() - 2), "7|");
    }
    EXPECT_EQ(FormatText("%02X ", 0x5u), "05 ");
    EXPECT_EQ(FormatText("%s-%d-%c", "ab", -12, 'z'), "ab--12-z");
}

}  // namespace
}  // namespace aa
