/*
 * Drives SearchBudget with made-up times, so no clock or sleep is involved. The table test gives
 * each row a fresh budget and compares the answers as one string; the second test feeds Record its
 * extremes.
 */
#include "startup/search_budget.h"

#include <gtest/gtest.h>

namespace aa {
namespace {

// Calls at the given times (us) against a fresh budget; the string says which were allowed.
std::string Taken(SearchBudget& budget, std::initializer_list<uint64_t> times)
{
    std::string taken;
    for (const uint64_t t : times) {
        taken += budget.TryTake(t) ? 'y' : '.';
    }
    return taken;
}

// With the 10,000 us interval, eight takes at 0 put spentUntil_ at 80,000. At 9,999 that is 70,001
// ahead, over the limit of seven intervals, so the call is refused; at 10,000 it is exactly 70,000
// ahead and passes.
TEST(SearchBudget, ABurstOfEightThenOnePerIntervalAndTheIntervalFollowsTheSearch)
{
    struct Case {
        const char* name;
        uint64_t lastSearch;  // recorded before the calls (0: none)
        std::initializer_list<uint64_t> times;
        const char* taken;
    };
    // clang-format off
    const Case cases[] = {
        {"a burst at one moment", 0,
         {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, "yyyyyyyy.."},
        {"calls every frame: one per 10 ms once the burst is spent", 0,
         {0, 0, 0, 0, 0, 0, 0, 0, 1000, 9999, 10'000, 15'000, 20'000, 29'999, 30'000},
         "yyyyyyyy..y.y.y"},
        {"a quiet spell fills the burst again, never more", 0,
         {0, 0, 0, 0, 0, 0, 0, 0, 1'000'000, 1'000'000, 1'000'000, 1'000'000, 1'000'000,
          1'000'000, 1'000'000, 1'000'000, 1'000'000}, "yyyyyyyyyyyyyyyy."},
        {"a 2 ms search: 40 ms apart", 2000,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 39'999, 40'000}, "yyyyyyyy..y"},
        {"a search shorter than 0.5 ms keeps 10 ms", 100,
         {0, 0, 0, 0, 0, 0, 0, 0, 10'000}, "yyyyyyyyy"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SearchBudget budget;
        if (c.lastSearch != 0) {
            // Sets the interval without using up any of the burst: 2,000 us gives 40,000, while
            // 100 us gives 2,000, raised to 10,000.
            budget.Record(c.lastSearch);
        }
        EXPECT_EQ(Taken(budget, c.times), c.taken) << c.name;
    }
}

TEST(SearchBudget, TheIntervalSaturatesInsteadOfOverflowing)
{
    SearchBudget budget;
    budget.Record(UINT64_MAX);
    EXPECT_EQ(budget.Interval(), uint64_t{60'000'000} * kSearchIntervalMultiple);
    EXPECT_TRUE(budget.TryTake(UINT64_MAX / 2)) << "the first search after the record";
    // Each record replaces the interval, so one very long search does not slow later ones for
    // good.
    budget.Record(0);
    EXPECT_EQ(budget.Interval(), kMinSearchIntervalMicroseconds);
}

}  // namespace
}  // namespace aa
