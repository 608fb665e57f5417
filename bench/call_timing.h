// The timing the i686 benchmarks share (Google Benchmark is not packaged for mingw-w64): the time
// per call of a call repeated for a while, and nine such figures of at least 50 ms, sorted.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

namespace aa::bench {

struct CallTiming {
    std::array<double, 9> seconds;  // per call, one figure per repetition, fastest first
    double Median() const { return seconds[4]; }
    double Fastest() const { return seconds.front(); }
    double Slowest() const { return seconds.back(); }
};

// Where each call's result goes, so the work cannot be optimised away.
inline volatile uint64_t callSink;

// Seconds per call of `call` (which returns a value), repeated for at least `minSeconds`.
template <class Call>
double SecondsPerCall(Call&& call, double minSeconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    int calls = 0;
    do {
        callSink = static_cast<uint64_t>(call());
        ++calls;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < minSeconds);
    return elapsed / calls;
}

// Times `call`, which returns a value.
template <class Call>
CallTiming TimeCalls(Call&& call)
{
    CallTiming timing{};
    for (double& perCall : timing.seconds) perCall = SecondsPerCall(call, 0.05);
    std::sort(timing.seconds.begin(), timing.seconds.end());
    return timing;
}

}  // namespace aa::bench
