#include "patterns/image_region.h"

#include <gtest/gtest.h>

#include <cstring>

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
        {"data after code does not extend",
         {{0x1000, 0x200, 0x200, 0x400, kCode}, {0x2000, 0x100, 0x100, 0x600, kData}},
         0x1200},
        {"last executable in table order wins, even if lower",
         {{0x3000, 0x100, 0x100, 0x400, kCode}, {0x1000, 0x100, 0x100, 0x500, kCode}},
         0x1100},
        {"no executable section: last section's raw data",
         {{0x1000, 0x100, 0x200, 0x400, kData}, {0x2000, 0x300, 0, 0x600, kData}},
         0x900},
        {"no sections at all: empty region", {}, 0},
    };
    for (const RegionCase& c : cases) {
        const auto image = BuildImage(0x4000, c.sections);
        EXPECT_EQ(SearchRegionEndOffset(image.data()), c.expectedEnd) << c.name;
    }
}

// Windows places the section table after the optional header: a short data-directory array
// (14 entries, SizeOfOptionalHeader still 0xE0) leaves the table where it was, 16 bytes past
// the last directory, and the region still ends at the code section's end.
TEST(SearchRegionEndOffset, SectionTableFollowsSizeOfOptionalHeader)
{
    const struct {
        const char* name;
        uint32_t directories, optionalSize;
    } cases[] = {
        {"14 directories, 0xE0", 14, 0xE0},
        {"2 directories, 0xE0", 2, 0xE0},
        {"2 directories, 0x70", 2, 0x70},
    };
    for (const auto& c : cases) {
        const auto image = BuildImage(0x4000, {{0x1000, 0x100, 0x180, 0x400, kCode}}, c.directories,
                                      c.optionalSize);
        EXPECT_EQ(SearchRegionEndOffset(image.data()), 0x1180u) << c.name;
    }
}

// Reads never leave the header: NT headers or a section table that would reach past it (a
// wiped or scrambled header) give an empty region. The buffer is exactly the header's size, so
// a read past it is caught in the sanitised build.
TEST(SearchRegionEndOffset, AHeaderThatWouldBeReadPastItsEndGivesAnEmptyRegion)
{
    constexpr uint32_t kHeader = 0x200;
    const std::vector<SyntheticSection> one = {{0x1000, 0x100, 0x180, 0x400, kCode}};
    struct Case {
        const char* name;
        uint32_t at, value, width;  // a field overwritten in the header
        uint32_t expectedEnd;
    };
    // e_lfanew 0x80; section table at 0x80 + 24 + 0xE0 = 0x178, one 40-byte entry to 0x1A0.
    const Case cases[] = {
        {"intact", 0, 0, 0, 0x1180},
        {"e_lfanew far outside", 0x3C, 0x7FFFFFF0, 4, 0},
        {"e_lfanew wrapping", 0x3C, 0xFFFFFFF8, 4, 0},
        {"NT headers ending past the header", 0x3C, kHeader - 0x77, 4, 0},
        {"SizeOfOptionalHeader pushing the table out", 0x80 + 20, 0xFFFF, 2, 0},
        {"section count reaching past the header", 0x80 + 6, 4, 2, 0},
    };
    for (const Case& c : cases) {
        auto image = BuildImage(kHeader, one);
        std::memcpy(&image[c.at], &c.value, c.width);
        EXPECT_EQ(SearchRegionEndOffset(image.data(), kHeader), c.expectedEnd) << c.name;
    }
    auto fits = BuildImage(0x1A0, one);
    EXPECT_EQ(SearchRegionEndOffset(fits.data(), 0x1A0), 0x1180u)
        << "table flush with the header's end";
    EXPECT_EQ(SearchRegionEndOffset(fits.data(), 0x19F), 0u) << "one byte short";
    EXPECT_EQ(SearchRegionEndOffset(std::vector<uint8_t>(0x1000, 0).data()), 0u) << "zeroed header";
}

}  // namespace
}  // namespace aa
