// How the wait thread paces its attempts to find the host's entry routine, and how long the
// start-up call hooks stay on. Platform-neutral: times are plain numbers of microseconds.
#pragma once

#include <cstdint>

namespace aa {

// The first attempts follow each other at once (only the time slice is given up): a host that
// unpacks during its first moments and makes none of the hooked start-up calls is still caught.
inline constexpr uint64_t kImmediateAttemptsMicroseconds = 500'000;

// After that the wait only polls, as the fallback for a host that calls none of the hooked
// start-up functions: each pause is this many times one attempt's duration, so the attempts
// take at most 1/800 of one core, within these bounds. The lower bound keeps the cost of the
// pauses themselves (tens of microseconds each under Wine) as small; the upper one keeps a
// late hand-over within seconds on any image.
inline constexpr uint32_t kPauseAttemptMultiple = 800;
inline constexpr uint32_t kMinPauseMilliseconds = 100;
inline constexpr uint32_t kMaxPauseMilliseconds = 10'000;

// A pause is slept in slices of at most this length, so the wait notices a hand-over made by
// a hooked call within one slice.
inline constexpr uint32_t kPauseSliceMilliseconds = 250;

// The start-up call hooks come off after this long without a hand-over: a program that is not
// the game may make those calls every frame, and its start-up is long over.
inline constexpr uint64_t kStartupCallHooksMicroseconds = 60'000'000;

// Pause before the next attempt, in milliseconds: 0 (give up the time slice only) while less
// than kImmediateAttemptsMicroseconds have passed since the wait began; else
// kPauseAttemptMultiple times the last attempt's duration, rounded up and bounded, but a pause
// that would run past the hooks' time ends with it, within a millisecond, so they come off on
// time.
uint32_t PauseBeforeNextAttempt(uint64_t sinceWaitBegan, uint64_t lastAttempt);

}  // namespace aa
