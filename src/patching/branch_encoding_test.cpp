/*
 * Checks the packed branch structs and the two offset conversions without writing any code to
 * memory. Fixed rows pin exact values, and random pairs then confirm that the conversions undo
 * each other, which alone would not reveal an error shared by both.
 */
#include "patching/branch_encoding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <random>

namespace aa {
namespace {

TEST(BranchEncoding, FieldsLieWhereTheProcessorReadsThem)
{
    EXPECT_EQ(offsetof(RelativeBranch, rel32), 1u);
    EXPECT_EQ(offsetof(IndirectBranch, modRm), 1u);
    EXPECT_EQ(offsetof(IndirectBranch, slotAddress), 2u);
    // The field at 0x401001 ends at 0x401005, and 0x401100 - 0x401005 = 0xFB, stored low byte
    // first.
    const RelativeBranch jump{kJumpRel32, RelativeOffsetTo(0x401001, 0x401100)};
    std::array<uint8_t, sizeof jump> bytes{};
    std::memcpy(bytes.data(), &jump, sizeof jump);
    EXPECT_EQ(bytes, (std::array<uint8_t, 5>{0xE9, 0xFB, 0x00, 0x00, 0x00}));
}

// 32-bit arithmetic that wraps modulo 2^32 on both sides of the address space.
TEST(BranchEncoding, OffsetAndDestinationConvertWithWrapAround)
{
    struct Row {
        uint32_t field;
        uint32_t destination;
        uint32_t offset;
    };
    // Fifth row: 0xFFFFFFF0 + 4 = 0xFFFFFFF4, and 0x10 minus that wraps to 0x1C.
    const Row rows[] = {
        {0x00401001, 0x00401100, 0x000000FB}, {0x00401001, 0x00400800, 0xFFFFF7FB},
        {0x00401000, 0x00401000, 0xFFFFFFFC}, {0x00401000, 0x00401104, 0x00000100},
        {0xFFFFFFF0, 0x00000010, 0x0000001C}, {0x00000010, 0xFFFFFFF0, 0xFFFFFFDC},
        {0xFFFFFFFD, 0x00000001, 0x00000000}, {0x00000000, 0x80000004, 0x80000000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.field << " -> " << row.destination);
        EXPECT_EQ(RelativeOffsetTo(row.field, row.destination), row.offset);
        EXPECT_EQ(RelativeDestination(row.field, row.offset), row.destination);
    }
}

TEST(BranchEncoding, EveryDestinationSurvivesTheRoundTrip)
{
    // The fixed seed repeats the same pairs on every run, so a failure can be reproduced.
    std::mt19937 random(20261220);
    for (int i = 0; i < 100000; ++i) {
        const auto field = static_cast<uint32_t>(random());
        const auto destination = static_cast<uint32_t>(random());
        // ASSERT ends the test at the first bad pair instead of reporting up to 100000.
        ASSERT_EQ(RelativeDestination(field, RelativeOffsetTo(field, destination)), destination)
            << std::hex << field << " " << destination;
    }
}

}  // namespace
}  // namespace aa
