// The two-byte site's once-only write in a real process under Wine, when the thread that holds
// its search is ended in the middle of it: every later call returns (after its bounded wait),
// and the site is left as it was rather than written twice or by a thread that cannot know it
// is alone. The searcher is held at a known point: its scan touches a guard page of this
// executable, and a vectored handler of the test keeps it there until it is ended.
#include "startup/two_byte_site.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

#include <gtest/gtest.h>

extern "C" {
extern uint8_t guardedBlock[];
extern uint8_t twoByteSite[];
// The patch routine's body, which the redirect would lead to; never run here.
int PatchAndChooseExit()
{
    return 1;
}
}

namespace aa {
namespace {

std::atomic<DWORD> searcherId{0};
HANDLE searcherHeld = nullptr;

LONG CALLBACK HoldTheSearcher(EXCEPTION_POINTERS* info)
{
    const auto at = static_cast<uintptr_t>(info->ExceptionRecord->ExceptionInformation[1]);
    const auto block = reinterpret_cast<uintptr_t>(guardedBlock);
    if (info->ExceptionRecord->ExceptionCode == EXCEPTION_GUARD_PAGE && at - block < 4096 &&
        GetCurrentThreadId() == searcherId.load()) {
        SetEvent(searcherHeld);
        for (;;) {
            Sleep(INFINITE);  // until the test ends this thread
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

DWORD WINAPI Search(void*)
{
    searcherId = GetCurrentThreadId();
    WriteTwoByteSiteOnce();
    return 0;
}

TEST(TwoByteSite, AThreadEndedInTheMiddleOfItsSearchHoldsUpNoLaterCall)
{
    searcherHeld = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(searcherHeld, nullptr);
    PVOID handler = AddVectoredExceptionHandler(1, &HoldTheSearcher);
    ASSERT_NE(handler, nullptr);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(guardedBlock, 4096, PAGE_EXECUTE_READ | PAGE_GUARD, &old));

    HANDLE searcher = CreateThread(nullptr, 0, &Search, nullptr, 0, nullptr);
    ASSERT_NE(searcher, nullptr);
    ASSERT_EQ(WaitForSingleObject(searcherHeld, 20'000), WAIT_OBJECT_0)
        << "the searcher's scan reached the guard page";
    TerminateThread(searcher, 9);
    WaitForSingleObject(searcher, 5'000);
    CloseHandle(searcher);

    // Both return: the search they wait for will never end.
    WriteTwoByteSiteOnce();
    WriteTwoByteSiteOnce();
    EXPECT_EQ(twoByteSite[0], 0xEB) << "the site's first byte, left as it was";
    EXPECT_EQ(twoByteSite[1], 0x05) << "the site's second byte, left as it was";

    RemoveVectoredExceptionHandler(handler);
    CloseHandle(searcherHeld);
}

}  // namespace
}  // namespace aa
