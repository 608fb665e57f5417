#include "startup/wait_pacing.h"

#include <gtest/gtest.h>

namespace aa {
namespace {

TEST(PauseBeforeNextAttempt, EightHundredAttemptsLongWithinBoundsEndingWithTheHooks)
{
    struct Case {
        uint64_t sinceWaitBegan, lastAttempt;
        uint32_t pause;
    };
    const Case cases[] = {
        {0, 400, 320},  // 800 x 0.4 ms, from the start
        {499'999, 90'000, 30'000},
        {500'000, 400, 320},
        {500'000, 1'001, 801},  // 800.8 ms: rounded up
        {12'000'000, 10, 100},  // a tiny image: at least 100 ms
        {12'000'000, 0, 100},
        {12'000'000, 126, 101},        // just above the floor: rounded up
        {12'000'000, 12'499, 10'000},  // 9999.2 ms rounds up
        {12'000'000, 37'499, 30'000},  // 29999.2 ms rounds up to the bound
        {12'000'000, 37'500, 30'000},  // a slow attempt: at most 30 s
        {12'000'000, 60'000'000, 30'000},
        {UINT64_MAX, UINT64_MAX, 30'000},  // no overflow
        // A pause ends with the start-up call hooks' time, within a millisecond.
        {kStartupCallHooksMicroseconds - 5'000'000, 12'500, 5'001},
        {kStartupCallHooksMicroseconds - 20'000'000, 37'500, 20'001},
        {kStartupCallHooksMicroseconds - 300'000, 1'000, 301},
        {kStartupCallHooksMicroseconds - 1, 12'500, 1},
        {kStartupCallHooksMicroseconds, 12'500, 10'000},
        {kStartupCallHooksMicroseconds, 37'500, 30'000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PauseBeforeNextAttempt(c.sinceWaitBegan, c.lastAttempt), c.pause)
            << c.sinceWaitBegan << " us in, last attempt " << c.lastAttempt << " us";
    }
}

}  // namespace
}  // namespace aa
