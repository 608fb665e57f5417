// The pattern search in a real Windows process: over pages that a fault makes unreadable (the
// scan's access-violation guard), and over this test executable as the host image.
#include "patterns/byte_pattern.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "patterns/image_region.h"
#include "platform/host_image.h"
#include "support/synthetic_pe.h"
#include "support/test_pages.h"

namespace aa {
namespace {

using test::TestPages;

// A PE image over five pages whose code section runs to the end of the fifth. Page 2 is the
// one that faults; the call bytes lie before it, reach into it, lie inside it, reach out of it
// and lie after it.
class FaultingPageTest : public ::testing::Test {
protected:
    static constexpr uint32_t kPage = TestPages::kPageSize;
    static constexpr uint32_t kFaultingPage = 2;
    static constexpr uint32_t kBefore = 0x1100, kInto = 0x2000 - 2, kInside = 0x2020,
                              kOutOf = 0x3000 - 2, kAfter = 0x3100;
    static constexpr uint8_t kCall[4] = {0xE8, 0x01, 0x02, 0x03};
    static constexpr const char* kPatterns[] = {"E8 01 02 03", "E8 ? ? 03", "E8 01 ? ?",
                                                "E? ?1 02"};

    void SetUp() override
    {
        const auto headers =
            test::BuildImage(kPage, {{0x1000, 0x4000, 0x4000, 0x400, test::kCode}});
        std::memcpy(pages_.at(0), headers.data(), headers.size());
        image_ = {pages_.at(0), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pages_.at(0)))};
    }
    void TearDown() override { pages_.protect(0, PAGE_READWRITE, 5); }
    void Put(uint32_t offset) { std::memcpy(pages_.at(0) + offset, kCall, sizeof kCall); }
    void PutAll()
    {
        for (const uint32_t at : {kBefore, kInto, kInside, kOutOf, kAfter}) Put(at);
    }
    // The image offsets of every match, searched with no limit.
    std::vector<uint32_t> Offsets(BytePattern& p) const
    {
        std::vector<uint32_t> offsets;
        for (uint32_t i = 0; i < p.MatchCount(); ++i)
            offsets.push_back(p.Match(i).address - image_.base);
        return offsets;
    }
    static std::string Hex(const std::vector<uint32_t>& offsets)
    {
        std::string text;
        char one[16];
        for (const uint32_t offset : offsets) {
            std::snprintf(one, sizeof one, " 0x%04X", offset);
            text += one;
        }
        return text.empty() ? " none" : text;
    }

    TestPages pages_{5, 0};
    ImageView image_{};
};

// Puts the guard back on the faulting page whenever a read trips it, as a module that keeps
// guarding its page would; counts the trips. A vectored handler runs before the scan's own.
class GuardKeeper {
public:
    explicit GuardKeeper(BYTE* guarded) : handle(AddVectoredExceptionHandler(1, Rearm))
    {
        page = guarded;
        trips = 0;
    }
    ~GuardKeeper() { RemoveVectoredExceptionHandler(handle); }
    GuardKeeper(const GuardKeeper&) = delete;
    GuardKeeper& operator=(const GuardKeeper&) = delete;

    static inline int trips = 0;

private:
    static LONG WINAPI Rearm(EXCEPTION_POINTERS* info)
    {
        const EXCEPTION_RECORD& r = *info->ExceptionRecord;
        if (r.ExceptionCode == EXCEPTION_GUARD_PAGE && r.NumberParameters >= 2 &&
            (r.ExceptionInformation[1] & ~uintptr_t{0xFFF}) == reinterpret_cast<uintptr_t>(page)) {
            ++trips;
            DWORD old = 0;
            VirtualProtect(page, TestPages::kPageSize, PAGE_READWRITE | PAGE_GUARD, &old);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static inline BYTE* page = nullptr;
    void* handle;
};

// What a search finds when page 2 is unreadable, a guard page, or a guard page whose guard
// comes back: a guard page is read after its one fault; a page that stays unreadable or
// faults again is skipped, with every match that reaches into it, and the scan goes on behind
// it. The consumed guard stays consumed.
TEST_F(FaultingPageTest, APageThatFaultsIsReadAgainOnceOrSkippedAndTheScanGoesOn)
{
    PutAll();
    struct Case {
        const char* name;
        DWORD protection;
        bool guardComesBack;
        std::vector<uint32_t> found;
        DWORD protectionAfter;
        int trips;  // guard faults seen, with the guard coming back
    };
    const std::vector<uint32_t> all = {kBefore, kInto, kInside, kOutOf, kAfter};
    const std::vector<uint32_t> aroundIt = {kBefore, kAfter};
    const Case cases[] = {
        {"unreadable", PAGE_NOACCESS, false, aroundIt, PAGE_NOACCESS, 0},
        {"guard page", PAGE_READWRITE | PAGE_GUARD, false, all, PAGE_READWRITE, 0},
        {"guard put back", PAGE_READWRITE | PAGE_GUARD, true, aroundIt, PAGE_READWRITE | PAGE_GUARD,
         2},
    };
    for (const Case& c : cases) {
        for (const char* text : kPatterns) {
            SCOPED_TRACE(testing::Message() << c.name << ", pattern \"" << text << "\"");
            ASSERT_TRUE(pages_.protect(kFaultingPage, c.protection));
            std::optional<GuardKeeper> keeper;
            if (c.guardComesBack) keeper.emplace(pages_.at(kFaultingPage * kPage));
            BytePattern p(text, image_);
            const std::vector<uint32_t> found = Offsets(p);
            EXPECT_EQ(found, c.found) << "matches at" << Hex(found) << ", expected" << Hex(c.found);
            EXPECT_TRUE(p.Searched());
            EXPECT_EQ(pages_.protection(kFaultingPage), c.protectionAfter)
                << std::hex << "protection 0x" << pages_.protection(kFaultingPage);
            if (c.guardComesBack) {
                EXPECT_EQ(GuardKeeper::trips, c.trips);
            }
            keeper.reset();
            EXPECT_EQ(Offsets(p), found) << "a second query scans again";
            ASSERT_TRUE(pages_.protect(kFaultingPage, PAGE_READWRITE));
            p.ClearMatches();
            EXPECT_EQ(Offsets(p), all) << "after ClearMatches, with the page readable";
        }
    }
}

// A limited search counts only the matches it keeps: the first match behind an unreadable
// page, and the first two around one.
TEST_F(FaultingPageTest, ALimitedSearchFindsItsMatchesBehindASkippedPage)
{
    Put(kInto);
    Put(kAfter);
    Put(kAfter + 0x100);
    ASSERT_TRUE(pages_.protect(kFaultingPage, PAGE_NOACCESS));
    for (const char* text : kPatterns) {
        SCOPED_TRACE(text);
        BytePattern first(text, image_);
        EXPECT_EQ(first.FirstMatch() - image_.base, kAfter);
        BytePattern two(text, image_);
        ASSERT_EQ(two.Expect(2).MatchCount(), 2u);
        EXPECT_EQ(two.Match(1).address - image_.base, kAfter + 0x100);
    }
}

// The header is read under the guard too: an unreadable header page gives an empty search
// without a fault; a guarded one is read once its guard is gone.
TEST_F(FaultingPageTest, AnUnreadableHeaderGivesNoMatchAGuardedOneIsReadAgain)
{
    Put(kBefore);
    ASSERT_TRUE(pages_.protect(0, PAGE_NOACCESS));
    BytePattern p("E8 01 02 03", image_);
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_TRUE(p.Searched());

    ASSERT_TRUE(pages_.protect(0, PAGE_READWRITE | PAGE_GUARD));
    p.ClearMatches();
    ASSERT_EQ(p.MatchCount(), 1u);
    EXPECT_EQ(p.Match(0).address - image_.base, kBefore);
    EXPECT_EQ(pages_.protection(0), static_cast<DWORD>(PAGE_READWRITE));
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
