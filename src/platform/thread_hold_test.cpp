#include "platform/thread_hold.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "support/parked_thread.h"

namespace aa {
namespace {

unsigned long __stdcall ReturnAtOnce(void*)
{
    return 0;
}

// While the write runs, a thread that counts without pause stops counting; after it, the
// thread counts on. A thread that the test itself holds suspended is suspended exactly
// once more by the hold and exactly once less after it, and no handle is left open.
TEST(RunWithOtherThreadsHeld, StopsTheOtherThreadsAndResumesExactlyThoseItSuspended)
{
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> count{0};
    std::thread counter([&] {
        while (!stop.load(std::memory_order_relaxed)) count.fetch_add(1);
    });
    HANDLE bystander = CreateThread(nullptr, 0, &ReturnAtOnce, nullptr, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(bystander, nullptr);
    while (count.load() < 1000) std::this_thread::yield();
    DWORD handlesBefore = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesBefore));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        struct Counts {
            std::atomic<uint32_t>& count;
            uint32_t during = 0, later = 0;
        } counts{count};
        ASSERT_TRUE(RunWithOtherThreadsHeld(
            0, 0,
            [](void* context) {
                auto& seen = *static_cast<Counts*>(context);
                seen.during = seen.count.load();
                Sleep(20);
                seen.later = seen.count.load();
            },
            &counts));
        const uint32_t later = counts.later;
        EXPECT_EQ(later, counts.during) << "the counting thread ran while held";
        while (count.load() == later) std::this_thread::yield();  // counts on: resumed
    }
    DWORD handlesAfter = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesAfter));
    EXPECT_EQ(handlesAfter, handlesBefore);
    EXPECT_EQ(ResumeThread(bystander), 1u) << "the bystander's suspend count before this resume";
    EXPECT_EQ(WaitForSingleObject(bystander, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(bystander);
    stop = true;
    counter.join();
}

// A thread whose next instruction begins inside the range keeps the write from being made;
// one at the range's first byte, or just after its end, does not. The test parks a thread on
// a self-jump (EB FE) in its own executable page at each place.
TEST(RunWithOtherThreadsHeld, WritesNothingWhileAThreadStandsInsideTheRange)
{
    BYTE* code = static_cast<BYTE*>(
        VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    ASSERT_NE(code, nullptr);
    const auto range = reinterpret_cast<uintptr_t>(code) + 0x100;
    struct Row {
        int32_t parkedAt;  // offset of the self-jump from the range's start
        bool held;
    };
    const Row rows[] = {{0, true}, {1, false}, {4, false}, {5, true}, {-2, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "thread parked at range + " << row.parkedAt);
        std::memset(code, 0xCC, 0x1000);
        BYTE* const park = code + 0x100 + row.parkedAt;
        park[0] = 0xEB;  // jmp $
        park[1] = 0xFE;
        park[2] = 0xC2;  // ret 4, once the jump is opened: the thread procedure returns
        park[3] = 0x04;
        park[4] = 0x00;
        FlushInstructionCache(GetCurrentProcess(), code, 0x1000);
        const test::ParkedThread thread(park, park);
        ASSERT_TRUE(thread.Parked());
        bool written = false;
        EXPECT_EQ(
            RunWithOtherThreadsHeld(
                range, 5, [](void* context) { *static_cast<bool*>(context) = true; }, &written),
            row.held);
        EXPECT_EQ(written, row.held) << "the write was called";
        park[1] = 0x00;  // jmp +0: on to the ret
        EXPECT_TRUE(thread.Returns(5000));
    }
    VirtualFree(code, 0, MEM_RELEASE);
}

}  // namespace
}  // namespace aa
