// How often the host's hooked start-up calls may search its image: a burst of searches for the C
// runtime's start-up, then one per interval on average, the interval long enough that the
// searches take a small share of one core however often the calls come. The whole state that
// the calls share is one 32-bit word, the gate (startup_call_hooks.h): the time from which the
// next search may begin, or 0 when the calls search no more. Each hooked call reads it once,
// with no lock, and a search is taken by one compare-exchange that is tried once: a call that
// loses the race goes on without a search, so no call ever waits for another thread.
// Platform-neutral: times are ticks of the hooked calls' clock, 32 bits that wrap.
#pragma once

#include <atomic>
#include <cstdint>

namespace aa {

// One tick of the hooked calls' clock.
inline constexpr uint32_t kBudgetTickNanoseconds = 102'400;

// How a budget paces what it allows: `burst` back to back before the interval applies, then
// one per interval on average, the interval at least `minIntervalMicroseconds` and at least
// `intervalMultiple` times as long as the last one took.
struct SearchPace {
    uint32_t burst;
    uint32_t minIntervalMicroseconds;
    uint32_t intervalMultiple;
};

// Searches allowed back to back before the interval applies: more than a packer's stub and a
// C runtime make between the plug-in's load and the host's first routine.
inline constexpr uint32_t kSearchBurst = 8;
// At least this long between searches on average...
inline constexpr uint32_t kMinSearchIntervalMicroseconds = 10'000;
// ...and at least this many times as long as the last search took.
inline constexpr uint32_t kSearchIntervalMultiple = 20;
inline constexpr SearchPace kSearchPace{kSearchBurst, kMinSearchIntervalMicroseconds,
                                        kSearchIntervalMultiple};

// The hooked calls' looks at the code (code_sample.h), which take tens to hundreds of
// microseconds: a long burst, then at most 1/500 of one core, one in 10 ms at most (a function's
// first call from the host looks at once besides).
inline constexpr SearchPace kLookPace{16, 10'000, 500};
// Searches while the look sees no change (a change of a few bytes that the sample misses): a
// short burst for a start-up's calls, then at most 1/1000 of one core, one in 100 ms at most.
inline constexpr SearchPace kDoubtPace{4, 100'000, 1'000};

// Whole ticks at least `microseconds` long: a tick is 512/5 microseconds.
constexpr uint32_t TicksOf(uint32_t microseconds)
{
    return static_cast<uint32_t>((uint64_t{microseconds} * 5 + 511) >> 9);
}
static_assert(kBudgetTickNanoseconds * 5 == 512'000, "TicksOf's ratio");

// True when tick `a` lies after tick `b` (the two less than 2^31 ticks apart).
constexpr bool Later(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) > 0;
}

class SearchBudget {
public:
    constexpr explicit SearchBudget(std::atomic<uint32_t>& gate,
                                    const SearchPace& pace = kSearchPace)
        : gate_(gate), pace_(pace), interval_(TicksOf(pace.minIntervalMicroseconds))
    {
    }

    // A full burst from `now` on.
    void Open(uint32_t now);

    // Every call from `now` on finds the gate open (for about 30 hours), until the next Open,
    // take or Close: while a hand-over is being made, each call is to see it. A closed gate
    // stays closed: the hooks may be off by then.
    void HoldOpen(uint32_t now);

    // No call searches any more.
    void Close() { gate_.store(0, std::memory_order_relaxed); }

    // True, and one search taken, when a search may begin at `now`: one load, and one
    // compare-exchange only when the gate is open; false when another call changed the gate
    // in between.
    bool TryTake(uint32_t now);

    // The search taken last took `microseconds`: later searches keep their distance to it.
    void Record(uint64_t microseconds);

    uint32_t IntervalTicks() const { return interval_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t>& gate_;
    SearchPace pace_;
    std::atomic<uint32_t> interval_;
};

}  // namespace aa
