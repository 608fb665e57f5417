/*
 * Compares whole strings, so a space at either end fails; the cases cover no bytes, leading zeros
 * and both ends of the byte range.
 */
#include "tools/check/text/hex_bytes.h"

#include <vector>

#include <gtest/gtest.h>

namespace aa::check {
namespace {

TEST(HexBytes, TwoUpperCaseDigitsEachSeparatedBySpaces)
{
    const struct {
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{0x75, 0x05}, "75 05"},
        {{0x00, 0xFF, 0x0A, 0xE8}, "00 FF 0A E8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexBytes(c.bytes), c.text);
    }
}

}  // namespace
}  // namespace aa::check
