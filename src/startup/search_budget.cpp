#include "startup/search_budget.h"

namespace aa {
namespace {

// The gate's value for "open from `tick` on": never 0, which means closed (tick 0 becomes the
// tick before it).
constexpr uint32_t GateAt(uint32_t tick)
{
    return tick != 0 ? tick : ~0u;
}

}  // namespace

void SearchBudget::Open(uint32_t now)
{
    gate_.store(GateAt(now - IntervalTicks() * (pace_.burst - 1)), std::memory_order_relaxed);
}

void SearchBudget::HoldOpen(uint32_t now)
{
    uint32_t gate = gate_.load(std::memory_order_relaxed);
    while (gate != 0 && !gate_.compare_exchange_weak(gate, GateAt(now - (1u << 30)),
                                                     std::memory_order_relaxed)) {}
}

bool SearchBudget::TryTake(uint32_t now)
{
    uint32_t opens = gate_.load(std::memory_order_relaxed);
    if (opens == 0 || Later(opens, now)) {
        return false;
    }
    // A full burst lets `burst` searches begin at once: the gate may lag `now` by the
    // burst less one interval, and each search moves it on by one interval.
    const uint32_t interval = IntervalTicks();
    const uint32_t earliest = now - interval * (pace_.burst - 1);
    const uint32_t from = Later(opens, earliest) ? opens : earliest;
    return gate_.compare_exchange_strong(opens, GateAt(from + interval), std::memory_order_relaxed);
}

void SearchBudget::Record(uint64_t microseconds)
{
    // Saturates far above any real interval (20 minutes): the burst's ticks stay below 2^31.
    constexpr uint64_t kLongest = 1'200'000'000;
    const uint64_t took = microseconds < kLongest ? microseconds : kLongest;
    const uint64_t scaled = took * pace_.intervalMultiple;
    const uint64_t wanted = scaled < kLongest ? scaled : kLongest;
    interval_.store(
        TicksOf(static_cast<uint32_t>(
            wanted > pace_.minIntervalMicroseconds ? wanted : pace_.minIntervalMicroseconds)),
        std::memory_order_relaxed);
}

}  // namespace aa
