// The start routine's deferred path in a real process under Wine: this test executable is the
// host image, its entry routine packed until the test restores it. No thread is started; the
// hand-over happens inside the host's next hooked start-up call, and the hooks are gone after
// it.
#include "startup/start_routine.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "patterns/byte_pattern.h"
#include "startup/hot_patch_point.h"
#include "startup/search_budget.h"
#include "startup/startup_call_hooks.h"
#include "startup/startup_sites.h"
#include "support/own_threads.h"

extern "C" {
void PackedEntryRoutine();
// The patch routine's body, which the redirect would lead to; never run here.
int PatchAndChooseExit()
{
    return 1;
}
}

namespace aa {
namespace {

uint8_t* Routine()
{
    return reinterpret_cast<uint8_t*>(&PackedEntryRoutine);
}

void Unpack()
{
    DWORD old;
    VirtualProtect(Routine(), 8, PAGE_EXECUTE_READWRITE, &old);
    for (int i = 0; i < 8; ++i) {
        Routine()[i] ^= 0x5A;
    }
    VirtualProtect(Routine(), 8, old, &old);
}

// The first two bytes of `name`'s final implementation, as "8B FF" or "EB F9".
std::string FirstBytes(const char* name)
{
    const auto* code = reinterpret_cast<const uint8_t*>(StartupCallImplementation(name));
    char text[8];
    std::snprintf(text, sizeof text, "%02X %02X", code[0], code[1]);
    return text;
}

// The threads of this process before the start routine, which runs once for both tests.
int threadsBeforeStart = -1;

void StartOnce()
{
    if (threadsBeforeStart < 0) {
        ASSERT_TRUE(BytePattern(kEntryPattern).IsEmpty()) << "packed";
        ASSERT_TRUE(BytePattern(kTwoByteSitePattern).IsEmpty());
        ASSERT_EQ(FirstBytes("GetTickCount"), "8B FF");
        threadsBeforeStart = count_own_threads();
        EXPECT_EQ(StartRoutine(nullptr), 0u);
    }
}

DWORD WINAPI CallGetTickCountForEver(void* running)
{
    static_cast<std::atomic<bool>*>(running)->store(true);
    for (;;) {
        GetTickCount();
    }
}

DWORD WINAPI CallGetTickCountOnce(void*)
{
    return GetTickCount() != 0 ? 1 : 2;
}

// Host threads ended with TerminateThread in the middle of hooked calls, while the search
// budget is spent (as in a game's every frame), leave nothing held: a probe thread's single
// hooked call still returns. (A thread ended inside a search could leave the system's own
// locks held, the heap's or the address space's, as TerminateThread anywhere can; the budget
// keeps that rare, and this test keeps it out.)
TEST(StartRoutine, AThreadEndedInsideAHookedCallHoldsUpNoOtherCall)
{
    StartOnce();
    ASSERT_EQ(FirstBytes("GetTickCount"), "EB F9") << "hooked while the routine is absent";
    // Spent for about 30 hours: every hooked call goes straight on.
    aa_hostCalls.gate = HostCallClock() + (1u << 30);
    for (int round = 0; round < 12; ++round) {
        std::atomic<bool> running{false};
        HANDLE worker = CreateThread(nullptr, 0, &CallGetTickCountForEver, &running, 0, nullptr);
        ASSERT_NE(worker, nullptr);
        while (!running) {
            Sleep(1);
        }
        Sleep(2 + round % 5);
        TerminateThread(worker, 9);
        WaitForSingleObject(worker, 5000);
        CloseHandle(worker);
    }
    HANDLE probe = CreateThread(nullptr, 0, &CallGetTickCountOnce, nullptr, 0, nullptr);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(WaitForSingleObject(probe, 5000), WAIT_OBJECT_0) << "the probe's call returned";
    DWORD result = 0;
    GetExitCodeThread(probe, &result);
    CloseHandle(probe);
    EXPECT_EQ(result, 1u) << "the probe's GetTickCount";
    SearchBudget(aa_hostCalls.gate).Open(HostCallClock());
}

TEST(StartRoutine, APackedHostIsHandedOverInItsNextStartupCallAndTheHooksComeOff)
{
    StartOnce();
    const int threadsBefore = threadsBeforeStart;
    EXPECT_EQ(count_own_threads(), threadsBefore) << "no thread while the code is as loaded";
    EXPECT_EQ(FirstBytes("GetTickCount"), "EB F9") << "hooked while the routine is absent";
    EXPECT_EQ(EntryRoutineAddress, 0u);

    // Eight bytes restored, a change that the code's sample may not see: the hooked call
    // searches anyway (its budget for doubt), and the hand-over is its own.
    Sleep(800);
    Unpack();
    GetTickCount();
    const uint8_t first = Routine()[0];
    EXPECT_EQ(first, 0xE9) << "redirected when the call returned";
    EXPECT_EQ(EntryRoutineAddress, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Routine())));
    EXPECT_EQ(Routine()[5], 0x00) << "the displaced instruction's last byte stays";

    // The hooked call that handed over took the hooks off at once.
    for (const char* name : {"GetTickCount", "GetModuleHandleA", "GetSystemTimeAsFileTime"}) {
        EXPECT_EQ(FirstBytes(name), "8B FF") << name << " unhooked at the hand-over";
    }
    EXPECT_EQ(count_own_threads(), threadsBefore) << "the hand-over started no thread";
    for (const char* name : {"GetTickCount", "GetModuleHandleA", "GetSystemTimeAsFileTime"}) {
        EXPECT_EQ(FirstBytes(name), "8B FF") << name << " unhooked";
    }
}

}  // namespace
}  // namespace aa
