// How long the wait thread pauses between two attempts to find the host's entry routine.
// Platform-neutral: times are plain numbers of microseconds.
#pragma once

#include <cstdint>

namespace aa {

// The first attempts follow each other at once (only the time slice is given up): an unpacker
// restores the routine within a fraction of this, and the host's first call must not be missed.
inline constexpr uint64_t kImmediateAttemptsMicroseconds = 10'000'000;

// Later pauses are this many times one attempt's duration, so the attempts take at most about
// 1/21 of one core, within these bounds. The lower one leaves room for what each pause costs
// itself (tens of microseconds under Wine), which the attempt's duration does not hold; the
// upper one keeps a late hand-over prompt.
inline constexpr uint32_t kPauseAttemptMultiple = 20;
inline constexpr uint32_t kMinPauseMilliseconds = 2;
inline constexpr uint32_t kMaxPauseMilliseconds = 100;

// Pause before the next attempt, in milliseconds: 0 (give up the time slice only) while less
// than kImmediateAttemptsMicroseconds have passed since the wait began; else
// kPauseAttemptMultiple times the last attempt's duration, rounded up and bounded.
uint32_t PauseBeforeNextAttempt(uint64_t sinceWaitBegan, uint64_t lastAttempt);

}  // namespace aa
