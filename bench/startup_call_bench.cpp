// The i686 benchmark of the start-up call hooks' cost, in one process under Wine: the timing
// functions that a game calls every frame (GetTickCount, QueryPerformanceCounter), first never
// hooked, then with the plug-in's start routine waiting for an entry routine that this process
// never has, so the hooks stay on and the host's calls (this executable's) find the search
// budget spent. Each figure is the nanoseconds per call on each of 1, 2, 4 and 8 threads that
// call at once: on each thread the median of 9 repetitions of at least 50 ms, the clock read
// once per 4096 calls, then the mean over the threads.
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "patterns/byte_pattern.h"
#include "startup/start_routine.h"
#include "startup/startup_call_hooks.h"
#include "startup/startup_sites.h"

namespace {

struct Function {
    const char* name;
    uint64_t (*call)();
};

const Function kFunctions[] = {
    {"GetTickCount", [] { return uint64_t{GetTickCount()}; }},
    {"QueryPerformanceCounter",
     [] {
         LARGE_INTEGER counter;
         QueryPerformanceCounter(&counter);
         return static_cast<uint64_t>(counter.QuadPart);
     }},
};

constexpr int kThreadCounts[] = {1, 2, 4, 8};
constexpr int kRows = sizeof kFunctions / sizeof kFunctions[0];
constexpr int kColumns = sizeof kThreadCounts / sizeof kThreadCounts[0];

// One thread's figure, and where its calls' results go so that they are not optimised away; a
// cache line of its own, so the threads share none.
struct alignas(64) ThreadFigure {
    double median;
    volatile uint64_t sink;
};

// Seconds per call on this thread: the median of 9 repetitions of at least 50 ms.
double MedianSecondsPerCall(uint64_t (*call)(), volatile uint64_t& sink)
{
    using Clock = std::chrono::steady_clock;
    std::array<double, 9> seconds{};
    for (double& perCall : seconds) {
        const Clock::time_point start = Clock::now();
        uint64_t calls = 0;
        double elapsed = 0;
        do {
            uint64_t sum = 0;
            for (int i = 0; i < 4096; ++i) {
                sum += call();
            }
            sink = sum;
            calls += 4096;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.05);
        perCall = elapsed / static_cast<double>(calls);
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[4];
}

// Nanoseconds per call with `threads` threads calling at once.
double NanosecondsPerCall(uint64_t (*call)(), int threads)
{
    std::vector<ThreadFigure> figures(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back(
            [&, t] { figures[t].median = MedianSecondsPerCall(call, figures[t].sink); });
    }
    for (std::thread& thread : running) {
        thread.join();
    }
    double sum = 0;
    for (const ThreadFigure& figure : figures) {
        sum += figure.median;
    }
    return sum / threads * 1e9;
}

void Measure(double (&figures)[kRows][kColumns])
{
    for (int f = 0; f < kRows; ++f) {
        for (int c = 0; c < kColumns; ++c) {
            figures[f][c] = NanosecondsPerCall(kFunctions[f].call, kThreadCounts[c]);
        }
    }
}

}  // namespace

int main()
{
    if (!aa::BytePattern(aa::kEntryPattern).IsEmpty()) {
        std::fprintf(stderr, "this executable holds the entry routine's sequence\n");
        return 1;
    }
    const uint16_t before =
        *reinterpret_cast<const uint16_t*>(aa::StartupCallImplementation("GetTickCount"));
    double never[kRows][kColumns];
    Measure(never);

    StartRoutine(nullptr);  // no entry routine: the hooks go on and stay on
    const uint16_t hooked =
        *reinterpret_cast<const uint16_t*>(aa::StartupCallImplementation("GetTickCount"));
    if (before != 0xFF8B || hooked != 0xF9EB) {
        std::fprintf(stderr, "GetTickCount begins with %04X before and %04X after the start\n",
                     before, hooked);
        return 1;
    }
    Sleep(700);  // a pause as between a host's start-up and its frames
    double spent[kRows][kColumns];
    Measure(spent);

    std::printf(
        "Start-up call hooks: ns per call from the host, never hooked -> hooked with the "
        "search budget spent (difference)\n");
    std::printf("%-24s", "threads");
    for (const int threads : kThreadCounts) {
        std::printf("  %22d", threads);
    }
    std::printf("\n");
    for (int f = 0; f < kRows; ++f) {
        std::printf("%-24s", kFunctions[f].name);
        for (int c = 0; c < kColumns; ++c) {
            std::printf("  %6.1f -> %6.1f (%+5.1f)", never[f][c], spent[f][c],
                        spent[f][c] - never[f][c]);
        }
        std::printf("\n");
    }
    return 0;
}
