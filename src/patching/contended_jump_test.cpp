// Jumps written in a loop while another thread of the process lifts the same page, stores into
// it and restores it, as an unpacker or the game's own patching does: the shape in which writes
// that are not guarded die after a few thousand jumps. ANYASPECT_CONTENDED_JUMPS sets the number
// of jumps (50,000 here; scripts/write-soak.sh runs 200,000 a run).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "patching/branch.h"
#include "platform/access_guard.h"
#include "support/test_pages.h"

namespace aa {
namespace {

using test::TestPages;

int JumpCount()
{
    const char* text = std::getenv("ANYASPECT_CONTENDED_JUMPS");
    return text != nullptr ? std::atoi(text) : 50000;
}

// The other thread's rounds: lift the whole page to read-write-execute, store a byte at its
// own offset, put back what the lift replaced; every 8th round it then sets the page
// read-execute outright, as an unpacker that has finished does. Its store is guarded and made
// again until it takes: one of our restores can end its lift early where no rule tells its lift
// from ours (ScopedUnprotect), and those faults of its are counted, not failed.
struct OtherThread {
    static constexpr uint32_t kOffset = 0xF00;

    void Run(BYTE* page)
    {
        for (uint32_t round = 1; !stop.load(std::memory_order_relaxed); ++round) {
            DWORD previous = 0, scratch = 0;
            VirtualProtect(page, TestPages::kPageSize, PAGE_EXECUTE_READWRITE, &previous);
            const auto value = static_cast<BYTE>(round);
            volatile BYTE* at = page + kOffset;
            while (!GuardAccessViolations([=] { *at = value; })) {
                ++faults;
                VirtualProtect(page, TestPages::kPageSize, PAGE_EXECUTE_READWRITE, &scratch);
            }
            stored = value;
            VirtualProtect(page, TestPages::kPageSize, previous, &scratch);
            if (round % 8 == 0) {
                VirtualProtect(page, TestPages::kPageSize, PAGE_EXECUTE_READ, &scratch);
            }
            rounds.store(round, std::memory_order_relaxed);
        }
        DWORD scratch = 0;
        VirtualProtect(page, TestPages::kPageSize, PAGE_EXECUTE_READ, &scratch);
    }

    std::atomic<bool> stop{false};
    std::atomic<uint32_t> rounds{0};
    uint32_t faults = 0;
    BYTE stored = 0;
};

// Every jump is whole once made, and the process never dies of a store that faulted; the
// other thread's stores are all there. Alone again, a jump restores the page it lifted.
TEST(MakeJump, JumpsBesideAThreadThatLiftsWritesAndRestoresTheSamePageAreAllMadeWhole)
{
    TestPages pages(1);
    pages.protect(0, PAGE_EXECUTE_READ);
    constexpr uint32_t kSite = 0x100;
    const uintptr_t site = pages.address(kSite);
    OtherThread other;
    std::thread thread([&] { other.Run(pages.at(0)); });
    while (other.rounds.load() < 2) {
        std::this_thread::yield();
    }
    const int jumps = JumpCount();
    int wrong = 0, firstWrong = -1;
    uint8_t firstSeen[5] = {};
    for (int i = 0; i < jumps; ++i) {
        const uintptr_t destination = pages.address(0x200 + (i & 0x3FF));
        MakeJump(site, destination, true);
        uint8_t expected[5] = {0xE9};
        const uint32_t rel32 = static_cast<uint32_t>(destination - (site + 5));
        std::memcpy(expected + 1, &rel32, 4);
        if (std::memcmp(pages.at(kSite), expected, 5) != 0 && wrong++ == 0) {
            firstWrong = i;
            std::memcpy(firstSeen, pages.at(kSite), 5);
        }
    }
    const uint32_t rounds = other.rounds.load();
    other.stop = true;
    thread.join();
    std::printf("%d jumps beside %u rounds of the other thread; %u of its stores faulted\n", jumps,
                rounds, other.faults);

    EXPECT_EQ(wrong, 0) << "jump " << firstWrong << " reads " << std::hex << "0x"
                        << int{firstSeen[0]} << " 0x" << int{firstSeen[1]} << " 0x"
                        << int{firstSeen[2]} << " 0x" << int{firstSeen[3]} << " 0x"
                        << int{firstSeen[4]};
    EXPECT_GT(rounds, 2u) << "the other thread hardly ran beside the jumps";
    EXPECT_EQ(*pages.at(OtherThread::kOffset), other.stored) << "the other thread's last store";
    MakeJump(site, pages.address(0x200), true);
    EXPECT_EQ(pages.protection(0), static_cast<DWORD>(PAGE_EXECUTE_READ))
        << std::hex << "0x" << pages.protection(0);
}

}  // namespace
}  // namespace aa
