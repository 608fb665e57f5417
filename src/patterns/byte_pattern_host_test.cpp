// The pattern search in a real Windows process: over pages that a fault makes unreadable (the
// scan's access-violation guard), and over this test executable as the host image.
#include "patterns/byte_pattern.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "patterns/image_region.h"
#include "platform/host_image.h"
#include "support/synthetic_pe.h"
#include "support/test_pages.h"

namespace aa {
namespace {

using test::TestPages;

// A PE image over three pages whose code section runs to the end of the third; the third page
// is made unreadable.
class UnreadableTailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto headers =
            test::BuildImage(TestPages::kPageSize, {{0x1000, 0x2000, 0x2000, 0x400, test::kCode}});
        std::memcpy(pages_.at(0), headers.data(), headers.size());
        image_ = {pages_.at(0), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pages_.at(0)))};
    }
    void Put(uint32_t offset, const uint8_t (&bytes)[4])
    {
        std::memcpy(pages_.at(0) + offset, bytes, 4);
    }

    TestPages pages_{3, 0};
    ImageView image_{};
    static constexpr uint8_t kCall[4] = {0xE8, 0x01, 0x02, 0x03};
};

TEST_F(UnreadableTailTest, ScanEndsAtTheUnreadablePageWithTheMatchesBefore)
{
    Put(0x1100, kCall);
    Put(0x2000 - 4, kCall);  // flush against the unreadable page
    pages_.at(0)[0x2000 + 0x10] = 0xE8;
    Put(0x2000 + 0x20, kCall);  // inside it
    ASSERT_TRUE(pages_.protect(2, PAGE_NOACCESS));

    for (const char* text : {"E8 01 02 03", "E8 ? ? 03", "E8 01 ? ?", "E? ?1 02"}) {
        BytePattern p(text, image_);
        ASSERT_EQ(p.MatchCount(), 2u) << text;
        EXPECT_EQ(p.Match(0).address, image_.base + 0x1100) << text;
        EXPECT_EQ(p.Match(1).address, image_.base + 0x2000 - 4) << text;
        EXPECT_TRUE(p.Searched());
        EXPECT_EQ(p.MatchCount(), 2u);  // no second scan, no fault
    }

    BytePattern later("E8 01 02 03", image_);
    EXPECT_EQ(later.FirstMatch(), image_.base + 0x1100);
    ASSERT_TRUE(pages_.protect(2, PAGE_READWRITE));
    EXPECT_EQ(later.MatchCount(), 1u);  // searched with limit 1, not again
    later.ClearMatches();
    EXPECT_EQ(later.MatchCount(), 3u);
    EXPECT_EQ(later.Match(2).address, image_.base + 0x2020);
}

// A guard page in the region ends the scan as an unreadable one does; the system has cleared
// its guard, so a fresh search reads through it.
TEST_F(UnreadableTailTest, AGuardPageEndsTheScanAsAnUnreadablePageDoes)
{
    Put(0x1100, kCall);
    Put(0x2000 + 0x20, kCall);
    ASSERT_TRUE(pages_.protect(2, PAGE_READWRITE | PAGE_GUARD));
    BytePattern p("E8 01 02 03", image_);
    ASSERT_EQ(p.MatchCount(), 1u);
    EXPECT_EQ(p.Match(0).address, image_.base + 0x1100);
    p.ClearMatches();
    EXPECT_EQ(p.MatchCount(), 2u);
}

// The header is read under the guard too: an unreadable header page, or one turned into a
// guard page, gives an empty search without a fault.
TEST_F(UnreadableTailTest, AnUnreadableHeaderGivesNoMatch)
{
    Put(0x1100, kCall);
    for (const DWORD protection : {DWORD{PAGE_NOACCESS}, DWORD{PAGE_READWRITE | PAGE_GUARD}}) {
        ASSERT_TRUE(pages_.protect(0, protection));
        BytePattern p("E8 01 02 03", image_);
        EXPECT_TRUE(p.IsEmpty()) << protection;
        EXPECT_TRUE(p.Searched());
        ASSERT_TRUE(pages_.protect(0, PAGE_READWRITE));
        p.ClearMatches();
        EXPECT_EQ(p.MatchCount(), 1u) << protection;
    }
}

TEST(BytePatternHost, TextOnlyPatternsSearchTheMainModule)
{
    // This test executable is the main module: its MZ header lies at the base.
    const uint32_t base = HostImageView().base;
    ASSERT_EQ(HostImageView().memory,
              reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(base)));
    BytePattern p("4D 5A");
    EXPECT_EQ(p.FirstMatch(), base);
    BytePattern fromString(std::string("4D 5A"));
    EXPECT_EQ(fromString.FirstMatch(), base);
}

// The test executable is itself the process's main module: its base holds an MZ header and
// its search region ends at the end of its own code section.
TEST(HostImageBase, IsTheMainModuleAndItsCodeRegionHoldsThisFunction)
{
    const uint32_t base = HostImageBase();
    ASSERT_NE(base, 0u);
    const auto* image = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(base));
    EXPECT_EQ(image[0], 'M');
    EXPECT_EQ(image[1], 'Z');
    const uint32_t end = base + SearchRegionEndOffset(image);
    const auto here = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&HostImageBase));
    EXPECT_GT(here, base);
    EXPECT_LT(here, end);
}

}  // namespace
}  // namespace aa
