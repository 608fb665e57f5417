#include "patterns/image_region.h"

#include <gtest/gtest.h>

#include "support/synthetic_pe.h"

namespace aa {
namespace {

using test::BuildImage;
using test::kCode;
using test::kData;
using test::SyntheticSection;

struct RegionCase {
    const char* name;
    std::vector<SyntheticSection> sections;
    uint32_t expectedEnd;
};

TEST(SearchRegionEndOffset, FollowsTheSectionTable)
{
    const RegionCase cases[] = {
        {"one code section, raw size", {{0x1000, 0x800, 0x600, 0x400, kCode}}, 0x1600},
        {"raw size 0 falls back to virtual size", {{0x1000, 0x800, 0, 0x400, kCode}}, 0x1800},
        {"data after code does not extend", {{0x1000, 0x200, 0x200, 0x400, kCode}, {0x2000, 0x100, 0x100, 0x600, kData}},
         0x1200},
        {"last executable in table order wins, even if lower",
         {{0x3000, 0x100, 0x100, 0x400, kCode}, {0x1000, 0x100, 0x100, 0x500, kCode}}, 0x1100},
        {"no executable section: last section's raw data",
         {{0x1000, 0x100, 0x200, 0x400, kData}, {0x2000, 0x300, 0, 0x600, kData}}, 0x900},
        {"no sections at all: empty region", {}, 0},
    };
    for (const RegionCase& c : cases) {
        const auto image = BuildImage(0x4000, c.sections);
        EXPECT_EQ(SearchRegionEndOffset(image.data()), c.expectedEnd) << c.name;
    }
}

TEST(SearchRegionEndOffset, SectionTableFollowsTheDataDirectoriesNotSizeOfOptionalHeader)
{
    // Two directories only: the table starts at NT + 0x78 + 16 although SizeOfOptionalHeader
    // would say otherwise once we spoil it.
    auto image = BuildImage(0x4000, {{0x1000, 0x100, 0x180, 0x400, kCode}}, 2);
    image[0x80 + 20] = 0xE0;
    EXPECT_EQ(SearchRegionEndOffset(image.data()), 0x1180u);
}

}  // namespace
}  // namespace aa
