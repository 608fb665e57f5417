// How the wait thread paces its looks at the host's code and its attempts to find the host's
// entry routine, and how long the start-up call hooks stay on. Platform-neutral: times are
// plain numbers of microseconds.
#pragma once

#include <cstdint>

namespace aa {

// Between its looks at the code (code_sample.h), which cost about 15 microseconds on a 48 MiB
// image, the wait thread
// sleeps this long during its first second, and this long after it: a search follows a look
// only when the code changed, or as the slow poll below.
inline constexpr uint32_t kFirstLookPauseMilliseconds = 16;
inline constexpr uint32_t kLookPauseMilliseconds = 100;
inline constexpr uint64_t kFirstLooksMicroseconds = 1'000'000;

// Without a change seen the wait only polls, for a change too small for the look to see: each
// pause is this many times one attempt's duration, so the attempts take at most 1/800 of one
// core, within these bounds. The lower bound keeps the cost of the
// pauses themselves (tens of microseconds each under Wine) as small; the upper one keeps a
// late hand-over within half a minute on any image, in the rare host whose change the look
// does not see and whose start-up calls came before (the hooked calls' first calls and the
// looks catch the others at once).
inline constexpr uint32_t kPauseAttemptMultiple = 800;
inline constexpr uint32_t kMinPauseMilliseconds = 100;
inline constexpr uint32_t kMaxPauseMilliseconds = 30'000;

// The start-up call hooks come off after this long without a hand-over (at the next hooked call
// of the host, or on the wait thread where one runs): a program that is not the game may make
// those calls every frame, and its start-up is long over.
inline constexpr uint64_t kStartupCallHooksMicroseconds = 60'000'000;

// Pause before the next attempt without a change seen, in milliseconds: kPauseAttemptMultiple
// times the last attempt's duration, rounded up and bounded, but a pause that would run past
// the hooks' time (`sinceWaitBegan` counts from the plug-in's load) ends with it, within a
// millisecond, so they come off on time.
uint32_t PauseBeforeNextAttempt(uint64_t sinceWaitBegan, uint64_t lastAttempt);

}  // namespace aa
