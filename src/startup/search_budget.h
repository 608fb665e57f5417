// How often the host's start-up calls may search its image: a burst of searches for the C
// runtime's start-up, then one per interval on average, the interval long enough that the
// searches take a small share of one core however often the calls come. Platform-neutral:
// times are plain numbers of microseconds.
#pragma once

#include <cstdint>

namespace aa {

// Searches allowed back to back before the interval applies: more than a packer's stub and a
// C runtime make between the plug-in's load and the host's first routine.
inline constexpr uint32_t kSearchBurst = 8;
// At least this long between searches on average...
inline constexpr uint64_t kMinSearchIntervalMicroseconds = 10'000;
// ...and at least this many times as long as the last search took.
inline constexpr uint32_t kSearchIntervalMultiple = 20;

// Not thread-safe: the caller holds one lock around each call.
class SearchBudget {
public:
    // True, and one search taken, when a search may begin at `now`.
    bool TryTake(uint64_t now);

    // The search taken last took `duration`: later searches keep their distance to it.
    void Record(uint64_t duration);

    uint64_t Interval() const { return interval_; }

private:
    uint64_t interval_ = kMinSearchIntervalMicroseconds;
    // When the budget is spent down to nothing again, with every search taken so far counted
    // one interval after the previous one or after its own time, whichever is later.
    uint64_t spentUntil_ = 0;
};

}  // namespace aa
