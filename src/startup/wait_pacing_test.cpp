#include "startup/wait_pacing.h"

#include <gtest/gtest.h>

namespace aa {
namespace {

TEST(PauseBeforeNextAttempt, ImmediateForTenSecondsThenTwentyAttemptsLongWithinBounds)
{
    struct Case {
        uint64_t sinceWaitBegan, lastAttempt;
        uint32_t pause;
    };
    const Case cases[] = {
        {0, 400, 0},             // the first attempts follow at once
        {9'999'999, 90'000, 0},  // even slow ones, up to the last microsecond
        {10'000'000, 400, 8},    // then 20 x 0.4 ms
        {10'000'000, 450, 9},    // 9 ms: rounded up
        {12'000'000, 10, 2},     // a tiny image: at least 2 ms
        {12'000'000, 0, 2},
        {12'000'000, 101, 3},      // just above the floor: rounded up
        {12'000'000, 4'999, 100},  // 99.98 ms rounds up to the bound
        {12'000'000, 5'000, 100},  // a slow attempt: at most 100 ms
        {12'000'000, 60'000'000, 100},
        {UINT64_MAX, UINT64_MAX, 100},  // no overflow
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PauseBeforeNextAttempt(c.sinceWaitBegan, c.lastAttempt), c.pause)
            << c.sinceWaitBegan << " us in, last attempt " << c.lastAttempt << " us";
    }
}

}  // namespace
}  // namespace aa
