// The wait for a packed host's entry routine, soaked: runs of the 48 MiB test host that unpack
// at 0.5 s, 11 s and 40 s and call the routine 1 ms after the start-up calls that follow (the
// runs redirected per unpack time), many processes at once beside threads that keep cores
// busy; and the process's CPU time over windows of a wait that never succeeds (the host
// sleeps, or runs a frame loop of hooked calls, and unpacks only after the window). Run by
// scripts/wait-soak.sh (./build.sh soak); not part of the test suite.
//
// Usage: wait_soak.exe [runs per unpack time (150)] [host processes at a time (25)]
//                      [busy threads beside them (8)]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/plugin_expectations.h"
#include "host/host_runner.h"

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

// Threads that keep `count` cores busy while they live: the load beside the hosts.
class BusyCores {
public:
    explicit BusyCores(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                volatile uint32_t x = 1;
                while (!stop_.load(std::memory_order_relaxed)) {
                    for (int k = 0; k < 100'000; ++k) {
                        x = x * 1664525u + 1013904223u;
                    }
                }
            });
        }
    }
    ~BusyCores()
    {
        stop_ = true;
        for (std::thread& t : threads_) {
            t.join();
        }
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

void SoakLateUnpacks(int runsPerDelay, unsigned parallel, unsigned busy)
{
    const int delays[] = {500, 11'000, 40'000};
    // The longest first, so that the rounds of processes overlap to the end.
    std::vector<PluginRun> runs;
    for (int d = std::size(delays); d-- > 0;) {
        for (int i = 0; i < runsPerDelay; ++i) {
            runs.push_back(SoakRun("unpack=" + std::to_string(delays[d]) + ",1"));
        }
    }
    std::printf("%d runs per unpack time, %u processes at a time, %u busy threads beside them\n",
                runsPerDelay, parallel, busy);
    std::vector<HostRunResult> results;
    {
        const BusyCores load(busy);
        results = RunAll(runs, parallel);
    }
    std::printf("%-22s %12s\n", "unpack at (48 MiB)", "redirected");
    for (size_t d = 0; d < std::size(delays); ++d) {
        int redirected = 0;
        std::string firstMiss;
        for (int i = 0; i < runsPerDelay; ++i) {
            const size_t at = (std::size(delays) - 1 - d) * runsPerDelay + i;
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
    const Window windows[] = {{0, 1000},       {1000, 4000},     {5000, 10'000},  {15'000, 40'000},
                              {55'000, 5'000}, {60'000, 10'000}, {70'000, 20'000}};
    // How the host spends the wait: asleep; in a frame loop that makes a hooked call every
    // millisecond; the same after a page of its code was left a guard page at the load (the
    // code changed, the routine absent: the wait thread runs).
    struct Mode {
        const char* name;
        const char* frame;
        const char* fault;
    };
    const Mode modes[] = {{"asleep", "", nullptr},
                          {"frame loop, a hooked call per ms", ",1", nullptr},
                          {"frame loop, code changed once", ",1", "fault=guard_page_left"}};
    std::vector<PluginRun> runs;
    for (const Mode& mode : modes) {
        for (const Window& w : windows) {
            PluginRun run = SoakRun("idle=" + std::to_string(w.fromMs) + "," +
                                    std::to_string(w.lengthMs) + mode.frame);
            if (mode.fault != nullptr) {
                run.args.push_back(mode.fault);
            }
            runs.push_back(run);
        }
    }
    std::vector<HostRunRequest> requests;
    for (const PluginRun& run : runs) {
        requests.push_back(RequestFor(run));
    }
    // The frame loop's own cost: the same host without the plug-in.
    for (const Window& w : windows) {
        HostRunRequest request = RequestFor(
            SoakRun("idle=" + std::to_string(w.fromMs) + "," + std::to_string(w.lengthMs) + ",1"));
        request.pluginPath.clear();
        requests.push_back(request);
    }
    std::vector<HostRunResult> results(requests.size());
    {
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < parallel; ++w) {
            workers.emplace_back([&] {
                for (size_t i = next++; i < requests.size(); i = next++) {
                    results[i] = RunHost(requests[i]);
                }
            });
        }
        for (std::thread& t : workers) {
            t.join();
        }
    }
    auto print = [](const char* label, const HostRunResult& run, int lengthMs) {
        if (!run.Has("idle_cpu_ms")) {
            std::printf("  %-16s    no figure: %s%s\n", label, run.failure.c_str(),
                        run.errors.c_str());
            return;
        }
        const int cpuMs = std::atoi(run.Value("idle_cpu_ms").c_str());
        std::printf("  %-16s %10d %11.2f%%\n", label, cpuMs, 100.0 * cpuMs / lengthMs);
    };
    std::printf("\nwait that never succeeds (48 MiB), process CPU per window after attach\n");
    size_t at = 0;
    for (const Mode& mode : modes) {
        std::printf("%s\n  %-16s %10s %12s\n", mode.name, "window", "CPU ms", "of one core");
        for (const Window& w : windows) {
            char label[32];
            std::snprintf(label, sizeof label, "%.1f-%.1f s", w.fromMs / 1000.0,
                          (w.fromMs + w.lengthMs) / 1000.0);
            print(label, results[at++], w.lengthMs);
        }
    }
    std::printf("frame loop without the plug-in\n");
    for (const Window& w : windows) {
        char label[32];
        std::snprintf(label, sizeof label, "%.1f-%.1f s", w.fromMs / 1000.0,
                      (w.fromMs + w.lengthMs) / 1000.0);
        print(label, results[at++], w.lengthMs);
    }
}

}  // namespace
}  // namespace aa::test

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 150;
    const unsigned parallel =
        argc > 2 ? static_cast<unsigned>(std::max(1, std::atoi(argv[2]))) : 25;
    const unsigned busy = argc > 3 ? static_cast<unsigned>(std::max(0, std::atoi(argv[3]))) : 8;
    aa::test::SoakIdleWindows(parallel);
    std::printf("\n");
    aa::test::SoakLateUnpacks(runs, parallel, busy);
    return 0;
}
