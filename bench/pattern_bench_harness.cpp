// The i686 benchmark: the same cases as pattern_bench.cpp, timed by a plain harness (Google
// Benchmark is not packaged for mingw-w64). Each figure is the median of 9 repetitions of at
// least 50 ms, in bytes per second. Argument: the directory of the PE DLLs whose code is scanned.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "bench_cases.h"

namespace {

using aa::bench::BenchCase;
using aa::bench::BenchImage;
using Clock = std::chrono::steady_clock;

volatile uint32_t g_sink;

// Median bytes per second of `run`, which processes `bytes` bytes per call.
double MedianRate(const std::function<uint32_t()>& run, double bytes)
{
    std::vector<double> rates;
    for (int repetition = 0; repetition < 9; ++repetition) {
        const Clock::time_point start = Clock::now();
        double seconds = 0;
        int calls = 0;
        do {
            g_sink = run();
            ++calls;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } while (seconds < 0.05);
        rates.push_back(bytes * calls / seconds);
    }
    std::nth_element(rates.begin(), rates.begin() + 4, rates.end());
    return rates[4];
}

void Row(const std::string& name, double rate, double plain, uint32_t matches)
{
    std::printf("%-36s %9.2f GB/s %9.2f GB/s %7.1fx %9u\n", name.c_str(), rate / 1e9, plain / 1e9, rate / plain,
                matches);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <directory of PE DLLs>\n", argv[0]);
        return 2;
    }
    std::vector<BenchImage> images;
    images.push_back(aa::bench::CodeImage(argv[1], 8u << 20));
    if (images.back().name.empty()) {
        std::fprintf(stderr, "no PE code found in %s\n", argv[1]);
        return 1;
    }
    images.push_back(aa::bench::RandomImage(8u << 20));
    const std::vector<BenchCase> cases = aa::bench::Cases();

    for (const BenchImage& image : images) {
        const double bytes = image.regionSize;
        std::printf("\n%s, %u bytes (median of 9)\n%-36s %14s %14s %8s %9s\n", image.name.c_str(), image.regionSize,
                    "case", "scan", "plain scan", "ratio", "matches");
        double sumOfRates = 0, totalSeconds = 0, totalPlainSeconds = 0;
        uint32_t totalMatches = 0;
        for (const BenchCase& c : cases) {
            const double rate = MedianRate([&] { return aa::bench::PatternScanCount(image, c.text); }, bytes);
            const double plain = MedianRate([&] { return aa::bench::PlainScanCount(image, c.text); }, bytes);
            const uint32_t matches = aa::bench::PatternScanCount(image, c.text);
            Row(c.name, rate, plain, matches);
            totalMatches += matches;
            sumOfRates += rate;
            totalSeconds += bytes / rate;
            totalPlainSeconds += bytes / plain;
        }
        const double setBytes = bytes * static_cast<double>(cases.size());
        Row("whole set (total bytes / total time)", setBytes / totalSeconds, setBytes / totalPlainSeconds, totalMatches);
        const double readPass = MedianRate([&] { return aa::bench::ReadPass(image); }, bytes);
        std::printf("%-36s %9.2f GB/s\n", "average of the case rates", sumOfRates / static_cast<double>(cases.size()) / 1e9);
        std::printf("%-36s %9.2f GB/s\n", "SSE2 read pass", readPass / 1e9);
        std::printf("%-36s %9.2f\n", "set total / read pass", setBytes / totalSeconds / readPass);
    }
    return 0;
}
