// The patch routine's two exits, driven through a real redirect from a caller that seeds every
// general register and EFLAGS (the direction flag included) with known values.
#include "startup/entry_exits.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "patching/branch.h"
#include "startup/register_record_test_support.h"
#include "startup/start_routine.h"

extern "C" {
void FakeEntryRoutine();
void CallEntryWithSeeds(const Registers* seeds, Registers* seen);
extern uint32_t fakeEntryRuns;
extern Registers fakeEntrySeen;
extern uint32_t espBeforeCall;
}

// The body as the exits see it (entry_exits_test_body.S records esp and EFLAGS at its entry,
// then comes here). Any non-zero result means skip: 7 shows that the skip exit's eax = 1 is
// the exit's own, not the body's result passed through.
static int g_skip = 7;
static int g_bodyRuns = 0;
static bool g_bodyStackAligned = true;
static bool g_bodyDirectionClear = true;

extern "C" {
extern uint32_t bodyEntryEsp;
extern uint32_t bodyEntryFlags;

int TestBody()
{
    g_bodyStackAligned &= (bodyEntryEsp + 4) % 16 == 0;  // aligned at the call instruction
    g_bodyDirectionClear &= (bodyEntryFlags & kDirectionFlag) == 0;
    ++g_bodyRuns;
    return g_skip;
}
}

namespace aa {
namespace {

class EntryExits : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EntryRoutineAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&FakeEntryRoutine));
        MakeJump(EntryRoutineAddress, reinterpret_cast<uintptr_t>(&ApplyDisplayPatches), true);
    }

    // Seeds that differ per round: DF and the status flags alternate, and the stack pointer
    // walks through every 4-byte alignment modulo 16 on a stack of the test's own.
    static Registers Seeds(uint32_t round)
    {
        const uint32_t flags =
            0x202 | ((round & 1) ? kDirectionFlag : 0) | ((round & 2) ? 0x8C1 : 0x014);
        const auto top = reinterpret_cast<uintptr_t>(callerStack + sizeof callerStack);
        const auto esp = static_cast<uint32_t>(top - 64 - 4 * (round % 8));
        return {0xA0000000 + round,
                0xB1000000 + round,
                0xC2000000 + round,
                0xD3000000 + round,
                0xE4000000 + round,
                0xF5000000 + round,
                0x06000000 + round,
                flags,
                esp};
    }

    alignas(16) static inline uint8_t callerStack[64 * 1024];
};

TEST_F(EntryExits, SkipExitReturnsToTheCallerAsAPlainRetWould)
{
    g_skip = 7;
    const uint32_t runsBefore = fakeEntryRuns;
    const int bodyBefore = g_bodyRuns;
    for (uint32_t round = 0; round < 2000; ++round) {
        const Registers in = Seeds(round);
        Registers out{};
        CallEntryWithSeeds(&in, &out);
        ASSERT_EQ(espBeforeCall, in.esp) << round;
        ASSERT_EQ(out.esp, in.esp) << round;
        ASSERT_EQ(out.ebx, in.ebx) << round;
        ASSERT_EQ(out.esi, in.esi) << round;
        ASSERT_EQ(out.edi, in.edi) << round;
        ASSERT_EQ(out.ebp, in.ebp) << round;
        ASSERT_EQ(out.flags & kStatusFlags, in.flags & kStatusFlags) << round;
        ASSERT_EQ(out.eax, 1u) << round;
    }
    EXPECT_EQ(fakeEntryRuns, runsBefore) << "the entry routine's body must not run";
    EXPECT_EQ(g_bodyRuns - bodyBefore, 2000);
    EXPECT_TRUE(g_bodyStackAligned);
    EXPECT_TRUE(g_bodyDirectionClear);
}

TEST_F(EntryExits, ContinueExitRunsTheEntryRoutineAsIfCalledDirectly)
{
    g_skip = 0;
    const uint32_t runsBefore = fakeEntryRuns;
    for (uint32_t round = 0; round < 2000; ++round) {
        const Registers in = Seeds(round);
        Registers out{};
        CallEntryWithSeeds(&in, &out);
        // Inside the routine: the displaced sub esp, 0x104 was done on the caller's frame.
        ASSERT_EQ(fakeEntrySeen.esp, in.esp - 4 - 0x104) << round;
        ASSERT_EQ(fakeEntrySeen.ebx, in.ebx) << round;
        ASSERT_EQ(fakeEntrySeen.esi, in.esi) << round;
        ASSERT_EQ(fakeEntrySeen.edi, in.edi) << round;
        ASSERT_EQ(fakeEntrySeen.ebp, in.ebp) << round;
        ASSERT_EQ(fakeEntrySeen.flags & kDirectionFlag, in.flags & kDirectionFlag) << round;
        ASSERT_EQ(fakeEntrySeen.edx, 0x5EED5EEDu) << "mov edx, [abs32] at entry + 6 ran";
        // Back in the caller: the routine's own ret, its own result.
        ASSERT_EQ(out.esp, in.esp) << round;
        ASSERT_EQ(out.ebx, in.ebx) << round;
        ASSERT_EQ(out.esi, in.esi) << round;
        ASSERT_EQ(out.edi, in.edi) << round;
        ASSERT_EQ(out.ebp, in.ebp) << round;
        ASSERT_EQ(out.eax, 0x0BADF00Du) << round;
    }
    EXPECT_EQ(fakeEntryRuns - runsBefore, 2000u);
    EXPECT_TRUE(g_bodyStackAligned);
    EXPECT_TRUE(g_bodyDirectionClear);
}

TEST_F(EntryExits, TheJumpLeavesTheSixthByteOfTheDisplacedInstruction)
{
    const auto* entry =
        reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(EntryRoutineAddress));
    EXPECT_EQ(entry[0], 0xE9);
    EXPECT_EQ(entry[5], 0x00);
    EXPECT_EQ(entry[6], 0x8B);
    EXPECT_EQ(entry[7], 0x15);
}

}  // namespace
}  // namespace aa
