// The i686 benchmark: the same cases as pattern_bench.cpp, timed by a plain harness (Google
// Benchmark is not packaged for mingw-w64), in bytes per second. Argument: the directory of the
// PE DLLs whose code is scanned.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_cases.h"
#include "call_timing.h"
#include "frozen_scan.h"
#include "patterns/scan_path.h"

namespace {

using aa::bench::BenchCase;
using aa::bench::BenchImage;

// Rounds of the interleaved timing, and how long each call is repeated within one round.
constexpr int kRounds = 15;
constexpr double kRoundSeconds = 0.02;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median bytes per second of `run`, which processes `bytes` bytes per call.
template <class Run>
double MedianRate(Run&& run, double bytes)
{
    return bytes / aa::bench::TimeCalls(run).Median();
}

void Row(const std::string& name, double rate, double plain, uint32_t matches)
{
    std::printf("%-36s %9.2f GB/s %9.2f GB/s %7.1fx %9u\n", name.c_str(), rate / 1e9, plain / 1e9,
                rate / plain, matches);
}

// Rounds of the scan loop's A/B, and how long each side's call is repeated within one.
constexpr int kComparisonRounds = 41;
constexpr double kComparisonSeconds = 0.004;

// The A/B of the scan loop: the plug-in's ScanRegion (B, on the path the processor takes, and
// forced to SSE2) against the frozen copy (A) over each case. Each round times every case once on
// each side, the sides taking turns at going first, so that each case's rounds are spread over
// the whole run. The machine is shared, so each figure is the fastest round: what interference
// can only slow down.
void CompareWithFrozenScan(const BenchImage& image, const std::vector<BenchCase>& cases)
{
    std::vector<aa::bench::CompiledCase> compiled;
    for (const BenchCase& c : cases) compiled.push_back(aa::bench::Compile(c.text));
    std::vector<double> frozen(cases.size(), 1e9), current(cases.size(), 1e9),
        sse2(cases.size(), 1e9);
    for (int round = 0; round < kComparisonRounds; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const auto a = [&] {
                return aa::bench::ScanLoopCount(image, compiled[i], aa::bench::FrozenScanRegion);
            };
            const auto b = [&] {
                return aa::bench::ScanLoopCount(image, compiled[i], aa::ScanRegion);
            };
            const auto timeA = [&] {
                frozen[i] = std::min(frozen[i], aa::bench::SecondsPerCall(a, kComparisonSeconds));
            };
            if ((round + i) % 2 == 0) timeA();
            current[i] = std::min(current[i], aa::bench::SecondsPerCall(b, kComparisonSeconds));
            aa::ForceSse2Scan(true);
            sse2[i] = std::min(sse2[i], aa::bench::SecondsPerCall(b, kComparisonSeconds));
            aa::ForceSse2Scan(false);
            if ((round + i) % 2 != 0) timeA();
        }
    }
    std::printf(
        "\n%s: scan loop A/B (fastest of %d alternating rounds)\n%-36s %14s %14s %8s %14s "
        "%8s\n",
        image.name.c_str(), kComparisonRounds, "case", "frozen (A)", "current (B)", "B time/A",
        "B on SSE2", "time/A");
    double frozenTotal = 0, currentTotal = 0, sse2Total = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const uint32_t count =
            aa::bench::ScanLoopCount(image, compiled[i], aa::bench::FrozenScanRegion);
        bool same = count == aa::bench::ScanLoopCount(image, compiled[i], aa::ScanRegion);
        aa::ForceSse2Scan(true);
        same = same && count == aa::bench::ScanLoopCount(image, compiled[i], aa::ScanRegion);
        aa::ForceSse2Scan(false);
        std::printf("%-36s %9.2f GB/s %9.2f GB/s %8.3f %9.2f GB/s %8.3f%s\n", cases[i].name,
                    image.regionSize / frozen[i] / 1e9, image.regionSize / current[i] / 1e9,
                    current[i] / frozen[i], image.regionSize / sse2[i] / 1e9, sse2[i] / frozen[i],
                    same ? "" : "  (the match counts differ)");
        frozenTotal += frozen[i];
        currentTotal += current[i];
        sse2Total += sse2[i];
    }
    std::printf("%-36s %9.2f ms %12.2f ms %8.3f %9.2f ms %11.3f\n", "whole set (total time)",
                frozenTotal * 1e3, currentTotal * 1e3, currentTotal / frozenTotal, sse2Total * 1e3,
                sse2Total / frozenTotal);
}

// Rounds of the comparison with the wide read pass, and how long each call is repeated in one.
constexpr int kCeilingRounds = 9;
constexpr double kCeilingSeconds = 0.01;

// The scan loop over each case against the wide read pass of the same image, on the path the
// processor takes and on SSE2. Each round times every case on both paths and the read pass once;
// each figure is the fastest round, as in the A/B.
void CompareWithWideRead(const BenchImage& image, const std::vector<BenchCase>& cases)
{
    const bool avx2 = aa::ProcessorRunsAvx2();
    std::vector<aa::bench::CompiledCase> compiled;
    for (const BenchCase& c : cases) compiled.push_back(aa::bench::Compile(c.text));
    std::vector<double> active(cases.size(), 1e9), sse2(cases.size(), 1e9);
    double read = 1e9;
    for (int round = 0; round < kCeilingRounds; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const auto scan = [&] {
                return aa::bench::ScanLoopCount(image, compiled[i], aa::ScanRegion);
            };
            aa::ForceSse2Scan(true);
            sse2[i] = std::min(sse2[i], aa::bench::SecondsPerCall(scan, kCeilingSeconds));
            aa::ForceSse2Scan(false);
            active[i] = std::min(active[i], aa::bench::SecondsPerCall(scan, kCeilingSeconds));
        }
        read = std::min(read, aa::bench::SecondsPerCall(
                                  [&] { return aa::bench::WideReadPass(image); }, kCeilingSeconds));
    }
    const double bytes = image.regionSize;
    std::printf(
        "\n%s, %u MiB: the scan loop against the wide SSE2 read pass, %.2f GB/s "
        "(fastest of %d rounds)\n%-36s %14s %6s %14s %6s\n",
        image.name.c_str(), image.regionSize >> 20, bytes / read / 1e9, kCeilingRounds, "case",
        avx2 ? "AVX2" : "(no AVX2)", "/read", "SSE2", "/read");
    double activeSum = 0, sse2Sum = 0, activeTotal = 0, sse2Total = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::printf("%-36s %9.2f GB/s %6.3f %9.2f GB/s %6.3f\n", cases[i].name,
                    bytes / active[i] / 1e9, read / active[i], bytes / sse2[i] / 1e9,
                    read / sse2[i]);
        activeSum += read / active[i];
        sse2Sum += read / sse2[i];
        activeTotal += active[i];
        sse2Total += sse2[i];
    }
    const double n = static_cast<double>(cases.size());
    std::printf("%-36s %14s %6.3f %14s %6.3f\n", "average of the case ratios", "", activeSum / n,
                "", sse2Sum / n);
    std::printf("%-36s %14s %6.3f %14s %6.3f\n", "whole set (read time x cases / time)", "",
                read * n / activeTotal, "", read * n / sse2Total);
}

// The images of the ceiling comparison, one at a time (the largest are 256 MiB): the code of
// `code` repeated, and random bytes, at each size, or at `onlyMiB` alone when it is not 0.
void CompareAllWithWideRead(const BenchImage& code, const std::vector<BenchCase>& cases,
                            uint32_t onlyMiB)
{
    for (const uint32_t size : aa::bench::kCeilingSizes) {
        if (onlyMiB != 0 && size != onlyMiB << 20) continue;
        CompareWithWideRead(aa::bench::TiledImage(code, size), cases);
        CompareWithWideRead(aa::bench::RandomImage(size), cases);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || (argc >= 3 && std::strcmp(argv[2], "ceiling") != 0) || argc > 4) {
        std::fprintf(stderr, "usage: %s <directory of PE DLLs> [ceiling [MiB]]\n", argv[0]);
        return 2;
    }
    // "ceiling 8": that size of the comparison alone, for quick turns while tuning.
    const uint32_t onlyMiB =
        argc == 4 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 0;
    const std::vector<BenchImage> images = aa::bench::BenchImages(argv[1]);
    if (images.empty()) {
        return 1;
    }
    const std::vector<BenchCase> cases = aa::bench::Cases();
    // "ceiling": only the comparison with the wide read pass.
    const bool ceilingOnly = argc >= 3;
    CompareAllWithWideRead(images.front(), cases, onlyMiB);
    if (ceilingOnly) return 0;

    for (const BenchImage& image : images) {
        const double bytes = image.regionSize;
        // The machine's speed drifts over seconds, so the cases and the read pass are timed in
        // rounds, one short stretch each per round, and each figure is the median over the
        // rounds: a slow stretch then falls on every case alike.
        std::vector<std::vector<double>> caseSeconds(cases.size());
        std::vector<double> readSeconds;
        for (int round = 0; round < kRounds; ++round) {
            for (size_t i = 0; i < cases.size(); ++i) {
                const auto scan = [&] { return aa::bench::PatternScanCount(image, cases[i].text); };
                caseSeconds[i].push_back(aa::bench::SecondsPerCall(scan, kRoundSeconds));
            }
            const auto read = [&] { return aa::bench::ReadPass(image); };
            readSeconds.push_back(aa::bench::SecondsPerCall(read, kRoundSeconds));
        }
        std::printf(
            "\n%s, %u bytes (scan: median of %d interleaved rounds; plain scan: median of 9)\n"
            "%-36s %14s %14s %8s %9s\n",
            image.name.c_str(), image.regionSize, kRounds, "case", "scan", "plain scan", "ratio",
            "matches");
        double sumOfRates = 0, totalSeconds = 0, totalPlainSeconds = 0;
        uint32_t totalMatches = 0;
        for (size_t i = 0; i < cases.size(); ++i) {
            const BenchCase& c = cases[i];
            const double rate = bytes / Median(caseSeconds[i]);
            const double plain =
                MedianRate([&] { return aa::bench::PlainScanCount(image, c.text); }, bytes);
            const uint32_t matches = aa::bench::PatternScanCount(image, c.text);
            Row(c.name, rate, plain, matches);
            totalMatches += matches;
            sumOfRates += rate;
            totalSeconds += bytes / rate;
            totalPlainSeconds += bytes / plain;
        }
        const double setBytes = bytes * static_cast<double>(cases.size());
        Row("whole set (total bytes / total time)", setBytes / totalSeconds,
            setBytes / totalPlainSeconds, totalMatches);
        const double readPass = bytes / Median(readSeconds);
        const double average = sumOfRates / static_cast<double>(cases.size());
        std::printf("%-36s %9.2f GB/s\n", "average of the case rates", average / 1e9);
        std::printf("%-36s %9.2f GB/s\n", "SSE2 read pass", readPass / 1e9);
        std::printf("%-36s %9.2f\n", "average / read pass", average / readPass);
        CompareWithFrozenScan(image, cases);
    }
    return 0;
}
