// Google Benchmark over the pattern scan: each case as BytePattern finds all its matches, the
// plain scan of the same pattern, an SSE2 read pass and the whole set, in bytes per second.
// Argument: the directory of the PE DLLs whose code is scanned.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_cases.h"
#include "frozen_scan.h"

namespace {

using aa::bench::BenchCase;
using aa::bench::BenchImage;

// Registers one benchmark that runs every text in turn over the image. Nothing runs yet: the image
// is captured by reference and must outlive RunSpecifiedBenchmarks, while the texts are copied
// into the closure.
void Register(const std::string& name, const BenchImage& image,
              uint32_t (*run)(const BenchImage&, const std::string&),
              std::vector<std::string> texts)
{
    benchmark::RegisterBenchmark(
        name.c_str(),
        [&image, run, texts](benchmark::State& state) {
            uint32_t matches = 0;
            for (auto _ : state) {
                // Reset for each iteration, so the counter reports the matches of one pass,
                // however many iterations the library chooses.
                matches = 0;
                for (const std::string& text : texts) matches += run(image, text);
                benchmark::DoNotOptimize(matches);
            }
            // Each text crosses the whole region once, so the region counts once per text. This
            // keeps the rate of the whole set comparable with that of a single case.
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.regionSize *
                                    static_cast<int64_t>(texts.size()));
            state.counters["matches"] = matches;
        })
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before the argument check: it removes the library's own options from argv, which
    // leaves the directory at argv[1].
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <directory of PE DLLs> [benchmark options]\n", argv[0]);
        return 2;
    }
    // The registered closures keep references to these elements, so the vector must not change or
    // go away before the benchmarks have run.
    const std::vector<BenchImage> images = aa::bench::BenchImages(argv[1]);
    if (images.empty()) {
        return 1;
    }
    const std::vector<BenchCase> cases = aa::bench::Cases();
    std::vector<std::string> all;
    for (const BenchCase& c : cases) all.push_back(c.text);

    for (const BenchImage& image : images) {
        for (const BenchCase& c : cases) {
            Register(image.name + "/" + c.name, image, aa::bench::PatternScanCount, {c.text});
            Register(image.name + "/" + c.name + " (plain scan)", image, aa::bench::PlainScanCount,
                     {c.text});
        }
        for (const BenchCase& c : cases) {
            // The scan loop alone, the plug-in's (B) and the frozen copy (A) side by side.
            for (const auto& [side, loop] :
                 {std::pair{" (scan loop B)", &aa::ScanRegion},
                  std::pair{" (scan loop A, frozen)", &aa::bench::FrozenScanRegion}}) {
                // Compiled once here and copied into the closure, so that the timed loop holds
                // only the scan and the collecting of its matches.
                const aa::bench::CompiledCase compiled = aa::bench::Compile(c.text);
                // The init capture is needed because loop is a structured binding, which C++17
                // does not allow a lambda to capture directly. Both sides get the same closure, so
                // they differ only in the function called.
                benchmark::RegisterBenchmark(
                    (image.name + "/" + c.name + side).c_str(),
                    [&image, compiled, loop = loop](benchmark::State& state) {
                        for (auto _ : state)
                            benchmark::DoNotOptimize(
                                aa::bench::ScanLoopCount(image, compiled, loop));
                        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                                image.regionSize);
                    })
                    ->Repetitions(5)
                    ->ReportAggregatesOnly(true)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
        // A single iteration here scans for all the cases one after another, and its match counter
        // is the sum over them.
        Register(image.name + "/whole set", image, aa::bench::PatternScanCount, all);
        Register(image.name + "/whole set (plain scan)", image, aa::bench::PlainScanCount, all);
        // Gives a yardstick for the scans: the rate at which the same region can be loaded with
        // almost no work on the bytes.
        benchmark::RegisterBenchmark(
            (image.name + "/read pass").c_str(),
            [&image](benchmark::State& state) {
                for (auto _ : state) benchmark::DoNotOptimize(aa::bench::ReadPass(image));
                state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                        image.regionSize);
            })
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond);
    }
    // Everything registered above runs here, while images is still in scope.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
