/*
 * Drives SearchBudget with hand-picked tick values instead of a real clock, so each allowed or
 * refused take is exact. A helper turns a series of takes into a string of 'y' and '.', which the
 * tables compare with the expected pattern. Budgets hold only a reference to their gate, so each
 * test declares the atomic first and can read it directly. The last test races real threads for a
 * single burst.
 */
#include "startup/search_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace aa {
namespace {

// Takes at `base` plus each offset; the string says which were allowed.
std::string Taken(SearchBudget& budget, uint32_t base, std::initializer_list<uint32_t> offsets)
{
    std::string taken;
    for (const uint32_t offset : offsets) {
        // A granted take moves the gate, so the offsets act in order and each answer depends on
        // those before it.
        taken += budget.TryTake(base + offset) ? 'y' : '.';
    }
    return taken;
}

// 98 ticks: (10,000 * 5 + 511) >> 9, about 10.04 ms.
constexpr uint32_t kInterval = TicksOf(kMinSearchIntervalMicroseconds);

// With base 5000, Open puts the gate at 5000 - 7 * 98 = 4314. Eight takes move it to 5098, so
// offset 97 is refused and offset 98 allowed.
TEST(SearchBudget, ABurstOfEightThenOnePerIntervalAndTheIntervalFollowsTheSearch)
{
    constexpr uint32_t I = kInterval;
    constexpr uint32_t I40 = TicksOf(40'000);  // a 2 ms search: 40 ms apart
    struct Case {
        const char* name;
        uint32_t base;
        uint64_t lastSearch;  // microseconds, recorded before the calls (0: none)
        std::initializer_list<uint32_t> offsets;
        const char* taken;
    };
    // clang-format off
    const Case cases[] = {
        {"a burst at one moment", 5000, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "yyyyyyyy.."},
        {"calls every frame: one per interval once the burst is spent", 5000, 0,
         {0, 0, 0, 0, 0, 0, 0, 0, 1, I - 1, I, I + 1, 2 * I - 1, 2 * I}, "yyyyyyyy..y..y"},
        {"a quiet spell fills the burst again, never more", 5000, 0,
         {0, 0, 0, 0, 0, 0, 0, 0, 100 * I, 100 * I, 100 * I, 100 * I, 100 * I, 100 * I,
          100 * I, 100 * I, 100 * I}, "yyyyyyyyyyyyyyyy."},
        {"across the clock's wrap", 0xFFFFFFFF - 3 * I, 0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, I, I, 2 * I, 2 * I, 3 * I, 3 * I, 4 * I, 4 * I},
         "yyyyyyyy.y.y.y.y."},
        {"a 2 ms search: 40 ms apart", 5000, 2000,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, I40 - 1, I40}, "yyyyyyyy..y"},
        {"a search shorter than 0.5 ms keeps 10 ms", 5000, 100,
         {0, 0, 0, 0, 0, 0, 0, 0, I}, "yyyyyyyyy"},
        {"the gate never lands on 0, which means closed", 7 * I, 0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0}, "yyyyyyyy."},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::atomic<uint32_t> gate{0};
        SearchBudget budget(gate);
        if (c.lastSearch != 0) {
            // Must come before Open, which sets the gate back by seven of the current intervals.
            // With the 391-tick interval recorded only afterwards, the gate would start at 4314
            // and pass 5000 after two takes.
            budget.Record(c.lastSearch);
        }
        budget.Open(c.base);
        EXPECT_EQ(Taken(budget, c.base, c.offsets), c.taken) << c.name;
    }
}

TEST(SearchBudget, ClosedTakesNothingAndHeldOpenLetsEveryCallInForAboutThirtyHours)
{
    std::atomic<uint32_t> gate{0};
    SearchBudget budget(gate);
    EXPECT_EQ(Taken(budget, 5000, {0, kInterval, 1'000'000}), "...") << "never opened";
    budget.Open(5000);
    budget.Close();
    EXPECT_EQ(gate.load(), 0u);
    EXPECT_EQ(Taken(budget, 5000, {0, 1'000'000}), "..") << "closed";

    budget.HoldOpen(5000);
    EXPECT_EQ(gate.load(), 0u) << "a closed gate stays closed when held open";

    const uint32_t now = 0xFFFFFFF0;  // also across the wrap
    budget.Open(now);
    budget.HoldOpen(now);
    // The hold sets the gate 2^30 ticks back, so the last probe lies 2^31 - 1 ticks past it, still
    // within the half range that Later can order.
    for (const uint32_t later : {0u, 1u << 20, 1u << 29, (1u << 30) - 1}) {
        EXPECT_FALSE(Later(gate.load(), now + later))
            << "held open, 0x" << std::hex << later << " ticks later: gate 0x" << gate.load();
    }
    // A take from a held gate gives the burst, as after Open.
    EXPECT_EQ(Taken(budget, now, {0, 0, 0, 0, 0, 0, 0, 0, 0}), "yyyyyyyy.");
}

TEST(SearchBudget, TheIntervalSaturatesInsteadOfOverflowing)
{
    std::atomic<uint32_t> gate{0};
    SearchBudget budget(gate);
    budget.Record(UINT64_MAX);
    // Both clamps apply and leave 1,200,000,000 microseconds, or 11,718,750 ticks; eight of these
    // make 93,750,000.
    EXPECT_EQ(budget.IntervalTicks(), TicksOf(60'000'000 * kSearchIntervalMultiple));
    EXPECT_LT(uint64_t{budget.IntervalTicks()} * kSearchBurst, uint64_t{1} << 31)
        << "the burst's span stays inside the clock's half range";
    budget.Open(5000);
    EXPECT_EQ(Taken(budget, 5000, {0, 0, 0, 0, 0, 0, 0, 0, 0}), "yyyyyyyy.");
    budget.Record(0);
    EXPECT_EQ(budget.IntervalTicks(), kInterval);
}

// Many threads at the same moment: each take is one compare-exchange, tried once, so none
// waits for another and the burst is never exceeded.
TEST(SearchBudget, ThreadsRacingForTheBurstTakeItExactlyOnce)
{
    for (int round = 0; round < 20; ++round) {
        std::atomic<uint32_t> gate{0};
        SearchBudget budget(gate);
        budget.Open(5000);
        std::atomic<uint32_t> taken{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                // The time stands still, so no interval refills the burst. A compare-exchange is
                // lost only when another take succeeded, so 2000 tries per thread are ample to use
                // up all eight.
                for (int i = 0; i < 2000; ++i) {
                    taken += budget.TryTake(5000);
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        EXPECT_EQ(taken.load(), kSearchBurst) << "round " << round;
    }
}

}  // namespace
}  // namespace aa
