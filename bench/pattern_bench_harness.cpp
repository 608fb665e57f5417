// The i686 benchmark: the same cases as pattern_bench.cpp, timed by a plain harness (Google
// Benchmark is not packaged for mingw-w64). Each figure is the median of 9 repetitions of at
// least 50 ms, in bytes per second. Argument: the directory of the PE DLLs whose code is scanned.
#include <cstdio>

#include "bench_cases.h"
#include "call_timing.h"

namespace {

using aa::bench::BenchCase;
using aa::bench::BenchImage;

// Median bytes per second of `run`, which processes `bytes` bytes per call.
template <class Run>
double MedianRate(Run&& run, double bytes)
{
    return bytes / aa::bench::TimeCalls(run).Median();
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
    const std::vector<BenchImage> images = aa::bench::BenchImages(argv[1]);
    if (images.empty()) {
        return 1;
    }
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
