/*
 * Plants byte sequences in synthetic PE images held in vectors and checks which addresses a
 * BytePattern reports for them. Put writes at a buffer offset and View presents the buffer as an
 * image based at kBase, so an expected address is kBase plus the planted offset. A pattern points
 * into the buffer rather than owning it, so the vector must outlive the pattern, and later edits
 * show up at its next search. Because a pattern keeps the result of its first search, the limit
 * tests build a new pattern for each limit.
 */
#include "patterns/byte_pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "support/synthetic_pe.h"

namespace aa {
namespace {

using test::BuildImage;
using test::kCode;
using test::kData;
using test::SyntheticSection;

constexpr uint32_t kBase = 0x400000;
constexpr uint32_t kCodeStart = 0x1000;
constexpr uint32_t kRegionEnd = 0x2000;  // end of the one code section of the standard image

// Headers, one code section [0x1000, 0x2000) and a data section [0x2000, 0x3000) behind it.
std::vector<uint8_t> StandardImage()
{
    // The data section continues the buffer behind the region end, so bytes planted across or past
    // 0x2000 are still in memory and a miss comes from the region limit.
    return BuildImage(0x3000, {{kCodeStart, 0x1000, 0x1000, 0x400, kCode},
                               {0x2000, 0x1000, 0x1000, 0x1400, kData}});
}

void Put(std::vector<uint8_t>& image, uint32_t offset, std::initializer_list<uint8_t> bytes)
{
    // Nothing checks the range: offset plus the byte count must stay within the image, or the copy
    // writes past the vector.
    std::memcpy(&image[offset], bytes.begin(), bytes.size());
}

ImageView View(const std::vector<uint8_t>& image)
{
    return {image.data(), kBase};
}

TEST(BytePattern, SweepAcrossTheRegionEnd)
{
    // A fixed last byte, and one ending in wildcards that must still fit in the region.
    struct {
        const char* text;
        std::initializer_list<uint8_t> bytes;
    } const patterns[] = {
        {"8B 4? ?D C3", {0x8B, 0x4C, 0x2D, 0xC3}},
        {"8B 4? ? ?", {0x8B, 0x41, 0x00, 0x00}},
    };
    for (const auto& pattern : patterns) {
        const uint32_t length = static_cast<uint32_t>(pattern.bytes.size());
        // With length 4 the last start that fits is 0x1FFC, since 0x1FFC + 4 = 0x2000; from 0x1FFD
        // on, part of the occurrence lies outside and 0 is expected.
        for (uint32_t at = kRegionEnd - 40; at <= kRegionEnd + 2; ++at) {
            // Each step needs a new image, or bytes planted by the previous step would be found
            // first.
            auto image = StandardImage();
            Put(image, at, pattern.bytes);
            BytePattern p(pattern.text, View(image));
            const uint32_t expected = at + length <= kRegionEnd ? kBase + at : 0;
            EXPECT_EQ(p.FirstMatch(), expected) << pattern.text << " at +" << std::hex << at;
        }
    }
}

TEST(BytePattern, SweepAtTheRegionStartAndThroughTheHeaders)
{
    // These offsets lie behind the section table, so planting leaves the table intact, yet before
    // the first section: the search covers the gap because it starts at the base.
    for (uint32_t at = 0x200; at < 0x240; ++at) {
        auto image = StandardImage();
        Put(image, at, {0xD9, 0x05, 0x11, 0x22, 0x33, 0x44, 0x56});
        BytePattern p("D9 05 ? ? ? ? 56", View(image));
        EXPECT_EQ(p.MatchCount(), 1u) << std::hex << at;
        EXPECT_EQ(p.Match(0).address, kBase + at) << std::hex << at;
    }
}

TEST(BytePattern, OverlappingOccurrencesAreNotReported)
{
    auto image = StandardImage();
    // The sequence also occurs at 0x102, sharing two bytes with the match at 0x100. The scan goes
    // on at 0x104, behind the whole match, and so reports 0x108 next.
    Put(image, 0x100, {0x8B, 0x0D, 0x8B, 0x0D, 0x8B, 0x0D, 0x01, 0x02, 0x8B, 0x0D, 0x8B, 0x0D});
    BytePattern p("8B 0D 8B 0D", View(image));
    ASSERT_EQ(p.MatchCount(), 2u);
    EXPECT_EQ(p.Match(0).address, kBase + 0x100);
    EXPECT_EQ(p.Match(1).address, kBase + 0x108);

    // Runs of one byte: matches tile the run from its start.
    auto run = StandardImage();
    // Seven bytes hold pairs at 0x1800, 0x1802 and 0x1804; the seventh byte is left without a
    // partner.
    std::memset(&run[0x1800], 0xCC, 7);
    BytePattern cc("CC CC", View(run));
    ASSERT_EQ(cc.MatchCount(), 3u);
    EXPECT_EQ(cc.Match(2).address, kBase + 0x1804);
}

class LimitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (uint32_t at : kAt) Put(image_, at, {0xE8, 0x10, 0x20, 0x30, 0x40, 0xEB, 0x04});
    }
    // Ascending, because the tests use the index here as the match index. 0x300 lies before the
    // sections, 0x1000 is the code section's first byte, and 0x1FF9 + 7 = 0x2000 ends flush with
    // the region.
    static constexpr uint32_t kAt[] = {0x300, 0x1000, 0x1234, 0x1FF9};
    std::vector<uint8_t> image_ = StandardImage();
    const char* text_ = "E8 ? ? ? ? EB 04";
};

TEST_F(LimitTest, FirstQueryDecidesTheMatchCount)
{
    BytePattern first(text_, View(image_));
    EXPECT_EQ(first.FirstMatch(), kBase + kAt[0]);
    EXPECT_EQ(first.FirstMatch(5), kBase + kAt[0] + 5);
    EXPECT_EQ(first.FirstMatch(-1), kBase + kAt[0] - 1);
    // FirstMatch searched with limit 1, so the count stays 1 although four occurrences are
    // planted.
    EXPECT_EQ(first.MatchCount(), 1u);

    BytePattern fresh(text_, View(image_));
    EXPECT_EQ(fresh.MatchCount(), 4u);
    EXPECT_EQ(fresh.Match(3).Address(2), kBase + kAt[3] + 2);

    BytePattern two(text_, View(image_));
    EXPECT_EQ(two.Expect(2).Match(1).address, kBase + kAt[1]);
    EXPECT_EQ(two.MatchCount(), 2u);
    EXPECT_EQ(two.Expect(4).MatchCount(), 2u);  // searched once: a larger limit changes nothing
}

TEST_F(LimitTest, ZeroAndAllBitsMeanNoLimit)
{
    // 4 equals the number of planted occurrences and the larger limits exceed it, so stopping
    // early and scanning to the end must give the same list.
    for (uint32_t limit : {0u, 0xFFFFFFFFu, 4u, 5u, 1000u}) {
        BytePattern p(text_, View(image_));
        p.EnsureMatches(limit);
        EXPECT_EQ(p.MatchCount(), 4u) << limit;
    }
    BytePattern three(text_, View(image_));
    three.EnsureMatches(3);
    EXPECT_EQ(three.MatchCount(), 3u);
}

TEST_F(LimitTest, MissingMatchesReadNothingAndGiveAddressZero)
{
    BytePattern p(text_, View(image_));
    // Index 4 is the first one past the list.
    EXPECT_EQ(p.Match(4).address, 0u);
    EXPECT_EQ(p.Match(0xFFFFFFFF).address, 0u);

    BytePattern absent("E8 ? ? ? ? EB 05", View(image_));
    // The offset is not added to a missing match: the result is 0, not 2, so callers can test for
    // zero.
    EXPECT_EQ(absent.FirstMatch(2), 0u);
    EXPECT_TRUE(absent.IsEmpty());
    EXPECT_EQ(absent.Match(0).address, 0u);
}

// One faulty token voids the whole text: "E8 G8" gives length 0 rather than a one-byte pattern for
// its valid E8.
TEST_F(LimitTest, EmptyOrFaultyTextFindsNothing)
{
    // The image is full of zero bytes: an empty pattern must not match everywhere.
    for (const char* text : {"", "  ", "E8 G8", "E8 123", static_cast<const char*>(nullptr)}) {
        BytePattern p(text, View(image_));
        EXPECT_EQ(p.Length(), 0u);
        EXPECT_TRUE(p.IsEmpty()) << (text ? text : "null");
        EXPECT_EQ(p.FirstMatch(), 0u);
    }
}

// The sections stand in table order; `at` is where the six-byte sequence is planted, and `found`
// says whether it lies wholly inside the region.
struct PlacementCase {
    const char* name;
    std::vector<SyntheticSection> sections;
    uint32_t at;
    bool found;
};

TEST(BytePattern, SearchRegionFromTheSectionTable)
{
    const SyntheticSection code{0x2000, 0x800, 0x800, 0x800, kCode};
    const SyntheticSection dataBefore{0x1000, 0x1000, 0x1000, 0x400, kData};
    const SyntheticSection dataAfter{0x3000, 0x800, 0x800, 0x1000, kData};
    // With the code section the region ends at 0x2000 + 0x800 = 0x2800. Without it the last
    // section's raw pointer and raw size give 0x1000 + 0x800 = 0x1800, although that section is
    // mapped at 0x3000.
    const PlacementCase cases[] = {
        {"in the headers", {dataBefore, code, dataAfter}, 0x240, true},
        {"in a data section before the code", {dataBefore, code, dataAfter}, 0x1800, true},
        {"last byte is the region's last", {dataBefore, code, dataAfter}, 0x2800 - 6, true},
        {"one byte past the region", {dataBefore, code, dataAfter}, 0x2800 - 5, false},
        {"in a data section after the code", {dataBefore, code, dataAfter}, 0x3100, false},
        {"no executable section: inside the raw-data end",
         {dataBefore, dataAfter},
         0x1800 - 6,
         true},
        {"no executable section: past the raw-data end",
         {dataBefore, dataAfter},
         0x1800 - 5,
         false},
        {"no executable section: the virtual end is not used",
         {dataBefore, dataAfter},
         0x3100,
         false},
        {"no sections at all", {}, 0x240, false},
    };
    for (const PlacementCase& c : cases) {
        auto image = BuildImage(0x4000, c.sections);
        Put(image, c.at, {0x81, 0xEC, 0x04, 0x01, 0x00, 0x00});
        BytePattern p("81 EC 04 01 00 00", View(image));
        EXPECT_EQ(p.FirstMatch(), c.found ? kBase + c.at : 0u) << c.name;
    }
}

TEST(BytePattern, SearchesOnceUntilClearMatches)
{
    auto image = StandardImage();
    Put(image, 0x1100, {0x6A, 0x00, 0x6A, 0x00});
    BytePattern p("6A 00 6A 00", View(image));
    ASSERT_EQ(p.MatchCount(), 1u);

    // The stored list hides this second occurrence until ClearMatches.
    Put(image, 0x1400, {0x6A, 0x00, 0x6A, 0x00});
    EXPECT_EQ(p.MatchCount(), 1u);
    EXPECT_TRUE(p.Searched());
    p.ClearMatches();
    EXPECT_FALSE(p.Searched());
    ASSERT_EQ(p.MatchCount(), 2u);
    EXPECT_EQ(p.Match(1).address, kBase + 0x1400);

    // The region end is read again on each search: shrink the code section to end before 0x1400.
    const uint32_t rawSizeField = 0x80 + 0x78 + 8 * 16 + 16;
    // The field at 0x188 is the raw size in the first table entry. The region now ends at 0x1000 +
    // 0x300 = 0x1300, which keeps the match at 0x1100 and drops the one at 0x1400.
    const uint32_t smaller = 0x300;
    std::memcpy(&image[rawSizeField], &smaller, 4);
    p.ClearMatches();
    EXPECT_EQ(p.MatchCount(), 1u);
}

TEST(BytePattern, MoveHandsOverSequencesAndState)
{
    auto image = StandardImage();
    Put(image, 0x1100, {0x55, 0x8B, 0xEC});
    Put(image, 0x1200, {0xC2, 0x08, 0x00});

    BytePattern working("55 8B EC", View(image));
    // Searching first gives the target a match list of its own, which the assignment below must
    // replace along with the searched flag.
    ASSERT_EQ(working.FirstMatch(), kBase + 0x1100);

    BytePattern next("C2 08 00", View(image));
    working = std::move(next);
    EXPECT_FALSE(working.Searched());
    EXPECT_EQ(working.Bytes(), (std::vector<uint8_t>{0xC2, 0x08, 0x00}));
    EXPECT_EQ(working.FirstMatch(), kBase + 0x1200);
    // The moved-from pattern keeps its length but owns nothing.
    EXPECT_EQ(next.Length(), 3u);
    EXPECT_TRUE(next.Bytes().empty());
    EXPECT_TRUE(next.Masks().empty());

    // Assigning a pattern to itself must keep its sequences; a plain self-move of a vector may
    // leave it empty.
    BytePattern& alias = working;
    working = std::move(alias);
    EXPECT_EQ(working.Bytes(), (std::vector<uint8_t>{0xC2, 0x08, 0x00}));
    EXPECT_EQ(working.MatchCount(), 1u);

    BytePattern constructed(std::move(working));
    // The match list travels with the flag, so the next line is answered without another scan.
    EXPECT_TRUE(constructed.Searched());
    EXPECT_EQ(constructed.Match(0).address, kBase + 0x1200);
    EXPECT_TRUE(working.Bytes().empty());
}

TEST(BytePattern, StringTextAndAnyBase)
{
    // The base enters only the reported address, 0x10000000 + 0x1010; bytes are read through the
    // buffer pointer. The lower-case digits must compile to the same bytes.
    auto image = StandardImage();
    Put(image, 0x1010, {0xD8, 0x0D, 0xC3, 0xB2, 0xA1, 0x00});
    const std::string text = "d8 0d c3 b2 a1 00";
    BytePattern p(text, ImageView{image.data(), 0x10000000});
    EXPECT_EQ(p.FirstMatch(), 0x10001010u);
}

}  // namespace
}  // namespace aa
