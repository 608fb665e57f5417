#include "patterns/scan_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace aa {
namespace {

const char* PathName(ScanPath path)
{
    return path == ScanPath::Avx2 ? "AVX2" : "SSE2";
}

// CMake registers this test twice: as it stands, and with ANYASPECT_SCAN=sse2.
ScanPath ExpectedPath()
{
    const char* setting = std::getenv("ANYASPECT_SCAN");
    if (setting != nullptr &&
        (std::strcmp(setting, "sse2") == 0 || std::strcmp(setting, "SSE2") == 0))
        return ScanPath::Sse2;
    return ProcessorRunsAvx2() ? ScanPath::Avx2 : ScanPath::Sse2;
}

#if defined(__i386__) || defined(__x86_64__)
// The compiler's own reading of the processor (CPUID, and XGETBV for the YMM state).
TEST(ScanPath, ProcessorAnswerAgreesWithTheCompilersCheck)
{
    __builtin_cpu_init();
    EXPECT_EQ(ProcessorRunsAvx2(), __builtin_cpu_supports("avx2") != 0);
}
#endif

TEST(ScanPath, FollowsTheEnvironmentAndTheProcessor)
{
    EXPECT_STREQ(PathName(ActiveScanPath()), PathName(ExpectedPath()));
}

// Run only by the registration with ANYASPECT_SCAN=sse2 (its filter names it): the setting
// reaches the process and keeps it on SSE2.
TEST(ScanPath, DISABLED_Sse2WhenThePlayerSetsIt)
{
    const char* setting = std::getenv("ANYASPECT_SCAN");
    ASSERT_NE(setting, nullptr) << "ANYASPECT_SCAN did not reach the process";
    EXPECT_STREQ(setting, "sse2");
    EXPECT_STREQ(PathName(ActiveScanPath()), "SSE2");
}

TEST(ScanPath, ForcedSse2HoldsUntilLifted)
{
    ForceSse2Scan(true);
    EXPECT_STREQ(PathName(ActiveScanPath()), "SSE2");
    EXPECT_STREQ(PathName(ActiveScanPath()), "SSE2");
    ForceSse2Scan(false);
    EXPECT_STREQ(PathName(ActiveScanPath()), PathName(ExpectedPath()));
}

}  // namespace
}  // namespace aa
