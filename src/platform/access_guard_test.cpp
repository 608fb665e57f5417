#include "platform/access_guard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "support/test_pages.h"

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

}  // namespace
}  // namespace aa
