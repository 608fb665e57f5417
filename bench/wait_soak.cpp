// The wait for a packed host's entry routine, soaked: runs of the 48 MiB test host that unpack
// at 0.5 s, 11 s and 40 s and call the routine 1 ms after the start-up calls that follow (the
// runs redirected per unpack time), and the process's CPU time over windows of a wait that
// never succeeds (the host sleeps and unpacks only after the window). Run by
// scripts/wait-soak.sh (./build.sh soak); not part of the test suite.
//
// Usage: wait_soak.exe [runs per unpack time (50)] [host processes at a time (12)]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/plugin_expectations.h"

namespace aa::test {
namespace {

constexpr const char* kVariant = "packedbig";

PluginRun SoakRun(const std::string& option)
{
    PluginRun run = At(Row(1920, 1080), kVariant);
    run.args.push_back(option);
    run.timeoutMs = 150'000;
    return run;
}

// The runs, `parallel` at a time; their results in order.
std::vector<HostRunResult> RunAll(const std::vector<PluginRun>& runs, unsigned parallel)
{
    std::vector<HostRunResult> results(runs.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < parallel; ++w) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < runs.size(); i = next++) {
                results[i] = RunHost(RequestFor(runs[i]));
            }
        });
    }
    for (std::thread& t : workers) {
        t.join();
    }
    return results;
}

void SoakLateUnpacks(int runsPerDelay, unsigned parallel)
{
    const int delays[] = {500, 11'000, 40'000};
    std::vector<PluginRun> runs;
    for (const int delay : delays) {
        for (int i = 0; i < runsPerDelay; ++i) {
            runs.push_back(SoakRun("unpack=" + std::to_string(delay) + ",1"));
        }
    }
    const std::vector<HostRunResult> results = RunAll(runs, parallel);
    std::printf("%-22s %12s\n", "unpack at (48 MiB)", "redirected");
    for (size_t d = 0; d < std::size(delays); ++d) {
        int redirected = 0;
        std::string firstMiss;
        for (int i = 0; i < runsPerDelay; ++i) {
            const size_t at = d * runsPerDelay + i;
            const std::string mismatch =
                PluginObservationsMismatch(results[at], Expected(runs[at]));
            if (mismatch.empty()) {
                ++redirected;
            } else if (firstMiss.empty()) {
                firstMiss = mismatch;
            }
        }
        std::printf("%18.1f s %9d/%d\n", delays[d] / 1000.0, redirected, runsPerDelay);
        if (!firstMiss.empty()) {
            std::printf("  first miss: %s\n", firstMiss.c_str());
        }
    }
}

void SoakIdleWindows(unsigned parallel)
{
    struct Window {
        int fromMs, lengthMs;
    };
    const Window windows[] = {{0, 500},        {500, 500},       {1000, 1000},
                              {2000, 3000},    {5000, 10'000},   {15'000, 40'000},
                              {55'000, 5'000}, {60'000, 10'000}, {70'000, 20'000}};
    std::vector<PluginRun> runs;
    for (const Window& w : windows) {
        runs.push_back(
            SoakRun("idle=" + std::to_string(w.fromMs) + "," + std::to_string(w.lengthMs)));
    }
    const std::vector<HostRunResult> results = RunAll(runs, parallel);
    std::printf("\nwait that never succeeds (48 MiB), process CPU per window after attach\n");
    std::printf("%-18s %10s %12s\n", "window", "CPU ms", "of one core");
    for (size_t i = 0; i < std::size(windows); ++i) {
        const Window& w = windows[i];
        const HostRunResult& run = results[i];
        char label[32];
        std::snprintf(label, sizeof label, "%.1f-%.1f s", w.fromMs / 1000.0,
                      (w.fromMs + w.lengthMs) / 1000.0);
        if (!run.Has("idle_cpu_ms")) {
            std::printf("%-18s    no figure: %s%s\n", label, run.failure.c_str(),
                        run.errors.c_str());
            continue;
        }
        const int cpuMs = std::atoi(run.Value("idle_cpu_ms").c_str());
        std::printf("%-18s %10d %11.2f%%\n", label, cpuMs, 100.0 * cpuMs / w.lengthMs);
    }
}

}  // namespace
}  // namespace aa::test

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const unsigned parallel =
        argc > 2 ? static_cast<unsigned>(std::max(1, std::atoi(argv[2]))) : 12;
    aa::test::SoakIdleWindows(parallel);
    std::printf("\n");
    aa::test::SoakLateUnpacks(runs, parallel);
    return 0;
}
