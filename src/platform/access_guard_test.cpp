#include "platform/access_guard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "support/synthetic_pe.h"
#include "support/test_pages.h"
#include "patterns/byte_pattern.h"

namespace aa {
namespace {

// The head of this thread's exception registration chain.
uint32_t ChainHead()
{
    uint32_t head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

// ESP at the point of use (a macro, so no call frame of its own is measured).
#define AA_STACK_POINTER()                          \
    ([] {                                           \
        uint32_t esp;                               \
        asm volatile("movl %%esp, %0" : "=r"(esp)); \
        return esp;                                 \
    }())

using test::TestPages;

// Reads one byte through a volatile pointer: the fault cannot be optimised away.
void ReadByte(void* address)
{
    (void)*static_cast<volatile uint8_t*>(address);
}

// Recurses `depth` frames deep, then reads `address`: the guard must drop all the frames.
int ReadDeep(int depth, const volatile uint8_t* address)
{
    if (depth == 0) return *address;
    return ReadDeep(depth - 1, address) + 1;
}

TEST(AccessGuard, SoakOfFaultingCallsLeavesChainAndStackAsTheyWere)
{
    TestPages pages(2, 0);
    ASSERT_TRUE(pages.protect(1, PAGE_NOACCESS));
    uint8_t* unreadable = pages.at(TestPages::kPageSize);

    const uint32_t head = ChainHead();
    uint32_t stackAfterFirst = 0;
    for (int i = 0; i < 10000; ++i) {
        const bool completed =
            i % 2 == 0 ? RunWithAccessGuard(ReadByte, unreadable + i % TestPages::kPageSize)
                       : GuardAccessViolations([&] { ReadDeep(i % 64, unreadable); });
        const uint32_t stack = AA_STACK_POINTER();
        if (i == 0) stackAfterFirst = stack;
        ASSERT_FALSE(completed) << i;
        ASSERT_EQ(ChainHead(), head) << i;
        ASSERT_EQ(stack, stackAfterFirst) << i;
    }
    // The readable page runs to completion.
    EXPECT_TRUE(RunWithAccessGuard(ReadByte, pages.at(0)));
    EXPECT_EQ(ChainHead(), head);
}

TEST(AccessGuard, RegistersOnTheStackAtTheHeadWhileRunning)
{
    struct Seen {
        uint32_t head = 0;
        uint32_t next = 0;
        uint32_t stack = 0;
    } seen;
    const uint32_t outerHead = ChainHead();
    EXPECT_TRUE(RunWithAccessGuard(
        [](void* context) {
            auto& s = *static_cast<Seen*>(context);
            s.head = ChainHead();
            s.next = *reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(s.head));
            s.stack = AA_STACK_POINTER();
        },
        &seen));
    EXPECT_EQ(seen.next, outerHead);   // linked to the existing head
    EXPECT_GT(seen.head, seen.stack);  // on this thread's stack, above the body's frame
    EXPECT_LT(seen.head, outerHead);
    EXPECT_EQ(ChainHead(), outerHead);
}

// The test's own handler at the end of the chain: it records the code and carries on.
DWORD g_seenCode = 0;
LONG WINAPI RecordAndContinue(EXCEPTION_POINTERS* info)
{
    g_seenCode = info->ExceptionRecord->ExceptionCode;
    return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(AccessGuard, OtherExceptionCodesReachTheCallersHandler)
{
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(RecordAndContinue);
    const DWORD codes[] = {0xE0414101, EXCEPTION_INT_DIVIDE_BY_ZERO, EXCEPTION_ILLEGAL_INSTRUCTION,
                           EXCEPTION_STACK_OVERFLOW, EXCEPTION_IN_PAGE_ERROR};
    const uint32_t head = ChainHead();
    for (DWORD code : codes) {
        g_seenCode = 0;
        bool after = false;
        const bool completed = GuardAccessViolations([&] {
            RaiseException(code, 0, 0, nullptr);
            after = true;
        });
        EXPECT_EQ(g_seenCode, code);
        EXPECT_TRUE(after) << std::hex << code;
        EXPECT_TRUE(completed) << std::hex << code;
        EXPECT_EQ(ChainHead(), head);
    }
    SetUnhandledExceptionFilter(previous);
}

TEST(AccessGuard, CppExceptionsAreRethrownAfterTheGuardIsGone)
{
    const uint32_t head = ChainHead();
    uint32_t headInside = 0;
    EXPECT_THROW(GuardAccessViolations([&] {
                     headInside = ChainHead();
                     throw std::bad_alloc();
                 }),
                 std::bad_alloc);
    EXPECT_NE(headInside, head);
    EXPECT_EQ(ChainHead(), head);
    EXPECT_TRUE(GuardAccessViolations([] {}));
}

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

}  // namespace
}  // namespace aa
