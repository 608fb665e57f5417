// The i686 benchmark of the display patch plan: ReadHostResolution and BuildPatchPlan, every
// search of the patch set, over the 8 MiB code image of the pattern benchmark with the test
// host's code (every site the plan looks for) placed at its end, so that the searches that stop
// at their first match still cross nearly all of it. Prints the median time of one whole plan
// over 9 repetitions of at least 50 ms, and what the plan found.
// Arguments: the directory of the PE DLLs whose code is scanned (as for pattern_bench).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_cases.h"
#include "call_timing.h"
#include "display/display_plan.h"
#include "host/host_runner.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Places `code` at the end of the image's code and sets the resolution variable that its
// resolution stores name (an address inside the image) to kWidth x kHeight. False when the
// code does not fit or names no variable inside the image.
bool PlaceHostCode(aa::bench::BenchImage& image, const std::vector<uint8_t>& code)
{
    if (code.empty() || code.size() + 0x1000 > image.regionSize) {
        return false;
    }
    std::copy(code.begin(), code.end(), image.bytes.begin() + (image.regionSize - code.size()));
    aa::BytePattern stores(aa::StepRow(aa::DisplayStep::ResolutionStores).pattern, image.View());
    if (stores.IsEmpty()) {
        return false;
    }
    uint32_t variable = 0;
    std::memcpy(&variable, &image.bytes[stores.FirstMatch(2) - image.View().base], 4);
    const uint32_t offset = variable - image.View().base;
    if (variable < image.View().base || offset + 8 > image.bytes.size()) {
        return false;
    }
    const int32_t resolution[2] = {kWidth, kHeight};
    std::memcpy(&image.bytes[offset], resolution, sizeof resolution);
    return true;
}

size_t PlanOnce(aa::ImageView view)
{
    const aa::PatchPlan plan = aa::BuildPatchPlan(view, aa::ReadHostResolution(view));
    return plan.writes.size();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <directory of PE DLLs>\n", argv[0]);
        return 2;
    }
    aa::bench::BenchImage image = aa::bench::CodeImage(argv[1], 8u << 20);
    if (image.name.empty()) {
        std::fprintf(stderr, "no PE code found in %s\n", argv[1]);
        return 1;
    }
    const std::string hostPath = aa::test::WindowsPath(aa::test::HostVariantPath("formA"));
    if (!PlaceHostCode(image, aa::bench::ExecutableCode(hostPath))) {
        std::fprintf(stderr, "cannot place the test host's code from %s\n", hostPath.c_str());
        return 1;
    }
    const aa::ImageView view = image.View();

    const aa::PatchPlan plan = aa::BuildPatchPlan(view, aa::ReadHostResolution(view));
    std::printf("Display patch plan over %s with the test host's code at its end, %u bytes\n",
                image.name.c_str(), image.regionSize);
    std::printf("resolution %dx%d, %zu writes\n", plan.resolution.width, plan.resolution.height,
                plan.writes.size());
    for (const aa::StepReport& step : plan.steps) {
        std::printf("  %-8s %-30s %-12s %u %s\n", aa::StepLabelOf(step.step).text,
                    aa::StepRow(step.step).name, aa::StepStatusName(step.status), step.matchCount,
                    step.matchCount == 1 ? "match" : "matches");
    }

    const aa::bench::CallTiming timing = aa::bench::TimeCalls([&] { return PlanOnce(view); });
    std::printf("whole plan: median %.2f ms (fastest %.2f ms, slowest %.2f ms of 9 repetitions)\n",
                timing.Median() * 1000, timing.Fastest() * 1000, timing.Slowest() * 1000);
    return 0;
}
