/*
 * Chooses the vector path for scans and remembers the choice for the process. ActiveScanPath looks
 * at the test override first, then at a cached choice made once from the environment and
 * ProcessorRunsAvx2, which caches its own answer. Each atomic stands alone and guards no other
 * data, so relaxed ordering is enough.
 */
#include "patterns/scan_path.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace aa {
namespace {

std::atomic<bool> forcedSse2{false};
std::atomic<int> avx2Known{-1};  // -1 not yet asked, else ProcessorRunsAvx2()
std::atomic<int> chosen{-1};     // -1 not yet chosen, else the ScanPath without ForceSse2Scan

#if defined(__i386__) || defined(__x86_64__)
// XCR0, the register states the system saves; only run where CPUID reports OSXSAVE.
__attribute__((target("xsave"))) unsigned long long SavedStates()
{
    return _xgetbv(0);
}

bool AskProcessor()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The order matters: XGETBV faults as an invalid instruction unless OSXSAVE is set, so leaf 1
    // is checked before SavedStates runs.
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
    if ((c & (kOsXsave | kAvx)) != (kOsXsave | kAvx)) return false;
    constexpr unsigned long long kXmmYmm = 0x6;
    if ((SavedStates() & kXmmYmm) != kXmmYmm) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & (1u << 5)) != 0;
}
#else
bool AskProcessor()
{
    return false;
}
#endif

}  // namespace

bool ProcessorRunsAvx2()
{
    int known = avx2Known.load(std::memory_order_relaxed);
    if (known < 0) {
        // Two threads may both get here; they store the same answer.
        known = AskProcessor() ? 1 : 0;
        avx2Known.store(known, std::memory_order_relaxed);
    }
    return known != 0;
}

ScanPath ActiveScanPath()
{
    // Tested before the cache and never stored in it, so lifting the override brings back the
    // earlier choice.
    if (forcedSse2.load(std::memory_order_relaxed)) return ScanPath::Sse2;
    int path = chosen.load(std::memory_order_relaxed);
    if (path < 0) {
        const char* setting = std::getenv("ANYASPECT_SCAN");
        const bool sse2 = setting != nullptr &&
                          (std::strcmp(setting, "sse2") == 0 || std::strcmp(setting, "SSE2") == 0);
        path = static_cast<int>(!sse2 && ProcessorRunsAvx2() ? ScanPath::Avx2 : ScanPath::Sse2);
        chosen.store(path, std::memory_order_relaxed);
    }
    return static_cast<ScanPath>(path);
}

void ForceSse2Scan(bool force)
{
    forcedSse2.store(force, std::memory_order_relaxed);
}

}  // namespace aa
