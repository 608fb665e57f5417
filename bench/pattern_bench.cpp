// Google Benchmark over the pattern scan: each case as BytePattern finds all its matches, the
// plain scan of the same pattern, an SSE2 read pass and the whole set, in bytes per second; then
// the whole set's scan loop on each path against the wide read pass at each ceiling size.
// Argument: the directory of the PE DLLs whose code is scanned.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_cases.h"
#include "frozen_scan.h"
#include "patterns/scan_path.h"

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

// The one image of the ceiling comparison alive at a time (the largest are 256 MiB), made when a
// benchmark first asks for it; the benchmarks run in the order they were registered.
const BenchImage& CeilingImage(const BenchImage& code, uint32_t size, bool random)
{
    static BenchImage image;
    static uint32_t madeSize = 0;
    static bool madeRandom = false;
    if (madeSize != size || madeRandom != random) {
        image = {};
        image = random ? aa::bench::RandomImage(size) : aa::bench::TiledImage(code, size);
        madeSize = size;
        madeRandom = random;
    }
    return image;
}

// The whole set's scan loop, on SSE2 and on the processor's path, and the wide read pass, over
// code and random bytes at each ceiling size.
void RegisterCeiling(const BenchImage& code, const std::vector<BenchCase>& cases)
{
    std::vector<aa::bench::CompiledCase> compiled;
    for (const BenchCase& c : cases) compiled.push_back(aa::bench::Compile(c.text));
    for (const uint32_t size : aa::bench::kCeilingSizes) {
        for (const bool random : {false, true}) {
            const std::string name = std::string(random ? "random bytes " : "wine32 code ") +
                                     std::to_string(size >> 20) + " MiB/";
            for (const bool sse2 : {false, true}) {
                benchmark::RegisterBenchmark(
                    (name + "whole set (scan loop, " +
                     (sse2 || !aa::ProcessorRunsAvx2() ? "SSE2" : "AVX2") + ")")
                        .c_str(),
                    [&code, compiled, size, random, sse2](benchmark::State& state) {
                        const BenchImage& image = CeilingImage(code, size, random);
                        aa::ForceSse2Scan(sse2);
                        for (auto _ : state) {
                            uint32_t matches = 0;
                            for (const aa::bench::CompiledCase& c : compiled)
                                matches += aa::bench::ScanLoopCount(image, c, aa::ScanRegion);
                            benchmark::DoNotOptimize(matches);
                        }
                        aa::ForceSse2Scan(false);
                        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                                image.regionSize *
                                                static_cast<int64_t>(compiled.size()));
                    })
                    ->Repetitions(5)
                    ->ReportAggregatesOnly(true)
                    ->Unit(benchmark::kMillisecond);
            }
            benchmark::RegisterBenchmark(
                (name + "wide read pass").c_str(),
                [&code, size, random](benchmark::State& state) {
                    const BenchImage& image = CeilingImage(code, size, random);
                    for (auto _ : state) benchmark::DoNotOptimize(aa::bench::WideReadPass(image));
                    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                            image.regionSize);
                })
                ->Repetitions(5)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <directory of PE DLLs> [benchmark options]\n", argv[0]);
        return 2;
    }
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
                const aa::bench::CompiledCase compiled = aa::bench::Compile(c.text);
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
        Register(image.name + "/whole set", image, aa::bench::PatternScanCount, all);
        Register(image.name + "/whole set (plain scan)", image, aa::bench::PlainScanCount, all);
        for (const auto& [name, pass] : {std::pair{"/read pass", &aa::bench::ReadPass},
                                         std::pair{"/wide read pass", &aa::bench::WideReadPass}}) {
            benchmark::RegisterBenchmark(
                (image.name + name).c_str(),
                [&image, pass = pass](benchmark::State& state) {
                    for (auto _ : state) benchmark::DoNotOptimize(pass(image));
                    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                            image.regionSize);
                })
                ->Repetitions(5)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    RegisterCeiling(images.front(), cases);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
