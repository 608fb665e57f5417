#include "platform/access_guard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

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

// The guard reports what ended the code: the exception code and the address read.
TEST(AccessGuard, ReportsTheFaultsCodeAndAddress)
{
    TestPages pages(2, 0);
    ASSERT_TRUE(pages.protect(0, PAGE_NOACCESS));
    ASSERT_TRUE(pages.protect(1, PAGE_READWRITE | PAGE_GUARD));
    const struct {
        uint32_t offset;
        uint32_t code;
    } cases[] = {{0x123, kAccessViolationCode}, {0x1456, kGuardPageViolationCode}};
    for (const auto& c : cases) {
        GuardFault fault;
        EXPECT_FALSE(RunWithAccessGuard(ReadByte, pages.at(c.offset), &fault));
        EXPECT_EQ(fault.code, c.code) << std::hex << "offset 0x" << c.offset;
        EXPECT_EQ(fault.address, pages.address(c.offset)) << std::hex << "offset 0x" << c.offset;
    }
    GuardFault untouched;
    EXPECT_TRUE(RunWithAccessGuard(ReadByte, pages.at(0x1456), &untouched));
    EXPECT_EQ(untouched.code, 0u);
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
