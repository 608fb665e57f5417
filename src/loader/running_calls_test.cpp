#include "loader/running_calls.h"

#include <gtest/gtest.h>

namespace aa::loader {
namespace {

constexpr uintptr_t kThunk = 0x7A000010;  // the return thunk every chained call gets
const int routeA = 0, routeB = 0;         // two exports' routes: only their addresses count
constexpr const void* kA = &routeA;
constexpr const void* kB = &routeB;

// A thread's stack of 64 slots (a higher index lies higher: a shallower frame) and its list,
// with calls made as the chain entry makes them: the caller's return address in its slot, then
// the thunk in its place when the call is chained.
struct Thread {
    uintptr_t stack[64] = {};
    RunningCalls calls;

    uintptr_t At(int slot) const { return reinterpret_cast<uintptr_t>(&stack[slot]); }
    StackSpan Span() const { return {At(0), At(0) + sizeof stack}; }

    // True when the call is chained.
    bool Call(const void* route, int slot, uintptr_t back)
    {
        stack[slot] = back;
        const bool chained = calls.Enter(route, {At(slot), back, Span()}, kThunk);
        if (chained) {
            stack[slot] = kThunk;
        }
        return chained;
    }
    // The chained call at `slot` returns, popping `popped` argument bytes.
    uintptr_t Return(int slot, unsigned popped = 0) { return calls.Leave(At(slot) + 4 + popped); }
};

TEST(RunningCalls, AChainedCallReturnsToItsCallerAndLeavesNothing)
{
    for (const unsigned popped : {0u, 20u}) {
        Thread t;
        ASSERT_TRUE(t.Call(kA, 40, 0x401000));
        EXPECT_EQ(t.calls.Count(), 1u);
        EXPECT_EQ(t.Return(40, popped), 0x401000u) << "popped " << popped;
        EXPECT_EQ(t.calls.Count(), 0u) << "popped " << popped;
    }
    Thread t;
    EXPECT_EQ(t.calls.Leave(t.At(40)), 0u) << "nothing recorded";
}

// Inside a chained call of A: who comes back in, and where it goes (true: the next DLL).
TEST(RunningCalls, ACallOfTheSameExportBackInsideItsOwnCallGoesToTheSystemDll)
{
    const struct {
        const char* name;
        const void* route;
        int slot;
        uintptr_t back;
        bool chained;
    } cases[] = {
        {"same export, deeper (a core DLL's import)", kA, 30, 0x10001234, false},
        {"another export, deeper (a callback, a helper)", kB, 30, 0x00402000, true},
        {"same export, tail jump", kA, 40, kThunk, false},
        {"another export, tail jump", kB, 40, kThunk, true},
    };
    for (const auto& c : cases) {
        Thread t;
        ASSERT_TRUE(t.Call(kA, 40, 0x401000));
        EXPECT_EQ(t.Call(c.route, c.slot, c.back), c.chained) << c.name;
        EXPECT_EQ(t.calls.Count(), c.chained ? 2u : 1u) << c.name;
    }
    // A tail jump from A into B: B's return, through the thunk, ends both calls at once.
    Thread t;
    ASSERT_TRUE(t.Call(kA, 40, 0x401000));
    ASSERT_TRUE(t.Call(kB, 40, kThunk));
    EXPECT_EQ(t.Return(40, 12), 0x401000u);
    EXPECT_EQ(t.calls.Count(), 0u);
    // A call of B inside A, then A again inside B: A is still running.
    Thread n;
    ASSERT_TRUE(n.Call(kA, 40, 0x401000));
    ASSERT_TRUE(n.Call(kB, 30, 0x00402000));
    EXPECT_FALSE(n.Call(kA, 20, 0x00403000));
    EXPECT_EQ(n.Return(30), 0x00402000u);
    EXPECT_EQ(n.Return(40), 0x401000u);
    EXPECT_EQ(n.calls.Count(), 0u);
}

// A's chained call at slot 40 left by longjmp or an exception (it never returns): what a later
// call of A finds.
TEST(RunningCalls, ACallLeftWithoutReturningLeavesNothingBehind)
{
    const struct {
        const char* name;
        int slot;
        uintptr_t overwrite;  // written over slot 40 first (0: nothing)
        bool chained;
        uint32_t count;  // records afterwards
    } cases[] = {
        {"from the same frame", 40, 0, true, 1},
        {"from a shallower frame", 44, 0, true, 1},
        {"from a deeper frame, the slot overwritten", 30, 0x00405000, true, 2},
        // What the stack cannot tell: a deeper frame that left the slot as it was. The record
        // counts as running until a call from its frame or above shows it over.
        {"from a deeper frame, the slot as it was", 30, 0, false, 1},
    };
    for (const auto& c : cases) {
        Thread t;
        ASSERT_TRUE(t.Call(kA, 40, 0x401000));
        if (c.overwrite != 0) {
            t.stack[40] = c.overwrite;
        }
        EXPECT_EQ(t.Call(kA, c.slot, 0x00404000), c.chained) << c.name;
        EXPECT_EQ(t.calls.Count(), c.count) << c.name;
        if (c.chained) {
            EXPECT_EQ(t.Return(c.slot), 0x00404000u) << c.name;
        }
        EXPECT_TRUE(t.Call(kA, 50, 0x00406000)) << c.name << ": then from above";
        EXPECT_EQ(t.calls.Count(), 1u) << c.name << ": then from above";
    }
}

// A chained call at 50 whose callee made a chained call at 30 that was left (longjmp to inside
// the outer callee).
TEST(RunningCalls, ACallLeftInsideAnotherIsDroppedWithoutEndingTheOuter)
{
    Thread t;
    ASSERT_TRUE(t.Call(kA, 50, 0x401000));
    ASSERT_TRUE(t.Call(kB, 30, 0x10002000));
    // The outer callee calls A again from a frame above the left call: A's own call still runs.
    EXPECT_FALSE(t.Call(kA, 40, 0x10003000));
    EXPECT_EQ(t.calls.Count(), 1u) << "the left call's record dropped";
    ASSERT_TRUE(t.Call(kB, 30, 0x10002000));
    // The outer returns (stdcall, 20 bytes) with the inner one left again: both end.
    EXPECT_EQ(t.Return(50, 20), 0x401000u);
    EXPECT_EQ(t.calls.Count(), 0u);
    // A record right above the stack as a returning call left it is not that call's.
    Thread u;
    ASSERT_TRUE(u.Call(kA, 46, 0x401000));
    ASSERT_TRUE(u.Call(kB, 40, 0x10002000));
    EXPECT_EQ(u.calls.Leave(u.At(46)), 0x10002000u) << "B returned, popping up to A's slot";
    EXPECT_EQ(u.calls.Count(), 1u);
}

TEST(RunningCalls, TooDeepANestingGoesToTheSystemDll)
{
    Thread t;
    int routes[RunningCalls::kCapacity + 1];
    for (uint32_t i = 0; i < RunningCalls::kCapacity; ++i) {
        ASSERT_TRUE(t.Call(&routes[i], 60 - static_cast<int>(i), 0x401000 + i)) << i;
    }
    EXPECT_FALSE(t.Call(&routes[RunningCalls::kCapacity], 10, 0x402000));
    EXPECT_EQ(t.calls.Count(), RunningCalls::kCapacity);
    EXPECT_EQ(t.Return(60), 0x401000u) << "the outermost return ends them all";
    EXPECT_EQ(t.calls.Count(), 0u);
}

// A call from another stack (a fiber's that is not the thread's, a stack of the game's own)
// cannot be compared with the records: nothing is dropped, the running route counts as running.
TEST(RunningCalls, ACallFromAnotherStackDropsNothing)
{
    Thread t;
    ASSERT_TRUE(t.Call(kA, 40, 0x401000));
    uintptr_t other[8] = {};
    const CallEntry elsewhere{reinterpret_cast<uintptr_t>(&other[4]), 0x00407000, t.Span()};
    EXPECT_FALSE(t.calls.Enter(kA, elsewhere, kThunk));
    EXPECT_TRUE(t.calls.Enter(kB, elsewhere, kThunk));
    EXPECT_EQ(t.calls.Count(), 2u);
}

TEST(RunningCalls, AnExportThatMovedItsReturnAddressUpReturnsToTheNewestCaller)
{
    Thread t;
    ASSERT_TRUE(t.Call(kA, 50, 0x401000));
    ASSERT_TRUE(t.Call(kB, 40, 0x10002000));
    // B's slot moved up past its own: the stack after its return lies at its old slot.
    EXPECT_EQ(t.calls.Leave(t.At(40)), 0x10002000u);
    EXPECT_EQ(t.calls.Count(), 1u);
}

}  // namespace
}  // namespace aa::loader
