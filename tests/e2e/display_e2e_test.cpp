// The display patches end to end: the real plug-in loaded by the test host, every value the
// host's patched instructions load compared bit for bit with the published values; the item
// routine at both call sites and on many threads at once; a second entry run; hosts with sites
// missing; resolutions that cannot drive the host. Each run's whole output is compared with
// what the host prints unpatched, overlaid with what the plug-in gives each site it finds.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_layout.h"
#include "host/host_observations.h"
#include "host/host_runner.h"
#include "host/site_patterns.h"
#include "host/variant_expectations.h"
#include "e2e/plugin_expectations.h"
#include "host_variants.h"
#include "support/kept_factor_matches.h"
#include "support/reference_display_values.h"
#include "support/table_digits.h"

namespace aa::test {
namespace {

// The keys of the field of view: the FOV site's product and factor (every host variant that
// has the site prints them so).
const KeyFocus kFovKeys = {"fov_*", "fmul_" + std::to_string(FindExpected("formA")->fovIndex)};

// ---- Tests ---------------------------------------------------------------------------------

TEST(PublishedDisplayValues, BitsPrintAsThePublishedDigits)
{
    for (const DisplayRow& row : kReferenceResolutions) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        EXPECT_EQ(Significant(row.aspect.bits, kMetricsDigits), row.aspect.printed);
        EXPECT_EQ(Significant(row.scale.bits, kMetricsDigits), row.scale.printed);
        EXPECT_EQ(Significant(row.offset.bits, kMetricsDigits), row.offset.printed);
        if (row.fovRatio.printed != nullptr) {
            EXPECT_EQ(Significant(row.fovRatio.bits, kFovDigits), row.fovRatio.printed);
        }
        EXPECT_EQ(Significant(row.fov.bits, kFovDigits), row.fov.printed);
    }
    EXPECT_EQ(Significant(kFov16x9Factor1_5.bits, kFovDigits), kFov16x9Factor1_5.printed);
}

// Every row in both width/height forms: WidthF and HeightF (loaded or as the four
// immediates), HorizontalScale at every patched fmul and the first two fld, HorizontalOffset,
// FovMultiplier at the FOV site, the items at both call sites.
TEST(DisplayEndToEnd, EveryRowReachesTheHostBitForBit)
{
    std::vector<PluginRun> runs;
    for (const DisplayRow& row : kReferenceResolutions) {
        runs.push_back(At(row, "formA"));
        runs.push_back(At(row, "formB"));
    }
    CheckRuns(runs);
}

TEST(DisplayEndToEnd, FovFactorMultipliesTheFieldOfView)
{
    const struct {
        const char* setting;
        float fov;
    } cases[] = {
        {"1.5", kFov16x9Factor1_5.Value()},
        {"0", 0.0f},
        {"-1.5", -kFov16x9Factor1_5.Value()},  // round to nearest is symmetric: the exact negation
        {"2.0", 2.0f * k16x9.fov.Value()},     // exact: the default's double
    };
    std::vector<PluginRun> runs;
    for (const auto& c : cases) {
        PluginRun run = At(Row(1920, 1080));
        run.ini = std::string("[MAIN]\nFOVFactor=") + c.setting + "\n";
        run.metrics->fov = c.fov;
        runs.push_back(run);
    }
    CheckRuns(runs, kFovKeys);
}

// Form A (two address loads), form B (four immediates), both (form B's site keeps the host's
// immediates), neither (nothing written there, everything else patched).
TEST(DisplayEndToEnd, WidthAndHeightInEitherHostForm)
{
    std::vector<PluginRun> runs;
    for (const char* variant : {"formA", "formB", "formAB", "noform"}) {
        runs.push_back(At(Row(2560, 1080), variant));
    }
    const std::vector<HostRunResult> results =
        CheckRuns(runs, {"width", "height", "width_loaded", "height_loaded", "formb_*"});
    const HostRunResult& both = results[2];
    EXPECT_EQ(both.Value("width_loaded"), Hex(2560.0f));
    EXPECT_EQ(both.Value("formb_0"), Hex(uint32_t(HOST_FORMB_0_BITS)))
        << "form B untouched beside form A";
}

// The factor multiplications by match index: with 52, exactly the ten listed keep the host's
// constant; with 10, none; only the first two loads change, and a single load is not enough for
// the step. The FOV site (a factor multiplication that step 6 patches first) ends at
// FovMultiplier; without its own sequence it keeps HorizontalScale.
TEST(DisplayEndToEnd, FactorSitesSkipListAndTheFieldOfViewSite)
{
    const std::vector<PluginRun> runs = {
        At(Row(1920, 1080), "formA"), At(Row(1920, 1080), "fmul10"), At(Row(1920, 1080), "onefld"),
        At(Row(1920, 1080), "nofov")};
    const std::vector<HostRunResult> results = CheckRuns(runs, {"fmul_*", "fld_*", "fov_*"});

    const float hostFactor = FromBits(HOST_FACTOR_BITS);
    auto keptIndices = [&](const HostRunResult& run, uint32_t sites) {
        std::set<uint32_t> kept;
        for (uint32_t i = 0; i < sites; ++i) {
            if (run.Value("fmul_" + std::to_string(i)) == Hex(float(i + 1) * hostFactor)) {
                kept.insert(i);
            }
        }
        return kept;
    };
    EXPECT_EQ(keptIndices(results[0], 52), KeptFactorMatchesBelow(52));
    EXPECT_EQ(keptIndices(results[0], 52).size(), 10u);
    EXPECT_EQ(keptIndices(results[1], 10), std::set<uint32_t>{});
    EXPECT_EQ(results[0].Value("fld_1"), Hex(k16x9.scale.Value()));
    EXPECT_EQ(results[0].Value("fld_2"), Hex(hostFactor));
    EXPECT_EQ(results[2].Value("fld_0"), Hex(hostFactor));

    EXPECT_EQ(results[0].Value("fov_unit"), Hex(k16x9.fov.Value()));
    EXPECT_EQ(results[1].Value("fov_unit"), Hex(k16x9.fov.Value()));
    EXPECT_EQ(results[3].Value("fov_unit"), Hex(k16x9.scale.Value()));
}

// Both call sites through the plug-in's item routine: a4 x the stored pair, the first dimension
// x 0.0015625 at every aspect ratio, the jnz taken exactly when a5 != 0, any index up to 255,
// esp/ebx/esi/edi/ebp and the x87 depth intact, the second caller's local and esi intact.
TEST(DisplayEndToEnd, ItemCallSitesDrawTheScaledPair)
{
    const struct {
        int width, height;
        ItemArgs item1, item2;
    } cases[] = {
        {1024, 768, {0, 1.0f, 1}, {255, 1.0f, 0}},
        {1920, 1080, {255, 0.75f, 0x80000000u}, {0, 2.5f, 0}},
        {3840, 1080, {128, 1.1f, 0}, {77, -0.3f, 0xFFFFFFFFu}},
        {1280, 1024, {3, 1.5f, 2}, {254, 0.0f, 1}},
    };
    std::vector<PluginRun> runs;
    for (const auto& c : cases) {
        runs.push_back(WithItems(At(Row(c.width, c.height)), c.item1, c.item2));
    }
    CheckRuns(runs, {"item*"});
}

// Several threads call both item sites at once, many times: each thread draws with its own
// index, scale and a5, gets its own expected draw every time, and its registers back.
TEST(DisplayEndToEnd, ItemCallSitesFromManyThreadsAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 100000;
    PluginRun run = At(Row(1920, 1080));
    run.args.push_back("threads=" + std::to_string(kThreads) + "," + std::to_string(kRounds));
    const HostRunResult result = RunHost(RequestFor(run));
    SCOPED_TRACE("case: " + Label(run));

    Observations expected = Expected(run);
    ExpectThreadedItems(
        expected, kThreads, kRounds,
        [](Observations& e, int site, const ItemArgs& args, const std::string& prefix) {
            ExpectScaledItem(e, site, args, 1920, 1080, prefix);
        });
    ExpectPluginObservations(result, expected, {"item*", "thread*"});
}

// The entry routine run again after the host changed its resolution: every site shows the new
// metrics, FovMultiplier keeps the first run's value.
TEST(DisplayEndToEnd, SecondEntryRunKeepsTheFirstFovMultiplier)
{
    const struct {
        int first[2], second[2];
    } cases[] = {{{1920, 1080}, {1280, 1024}}, {{1280, 1024}, {3840, 1080}}};
    std::vector<PluginRun> runs;
    for (const auto& c : cases) {
        PluginRun run = At(Row(c.second[0], c.second[1]));
        run.args = {std::to_string(c.first[0]), std::to_string(c.first[1]),
                    "again=" + std::to_string(c.second[0]) + "," + std::to_string(c.second[1])};
        run.metrics->fov = Row(c.first[0], c.first[1]).fov.Value();
        runs.push_back(run);
    }
    CheckRuns(runs);
}

// Every host variant: sites that a variant lacks are not written through, the steps that need
// them write nothing (no factor: no fmul or fld patched; no continuation: no call redirected),
// every other step still acts, and the host runs to its end.
TEST(DisplayEndToEnd, EveryHostVariantGetsWhatItsSitesAllow)
{
    std::vector<PluginRun> runs;
    for (const VariantExpectation& t : kVariantExpectations) {
        PluginRun run = At(Row(1920, 1080), t.variant);
        if (t.resolution == 0) {
            run.metrics.reset();  // no resolution: nothing to derive, nothing written
        }
        runs.push_back(run);
    }
    CheckRuns(runs);
}

// A height of 0 or a width or height below 0 writes nothing into the host, nor does a later run
// with one spoil what an earlier run wrote; the host runs to its end.
TEST(DisplayEndToEnd, UnusableResolutionWritesNothing)
{
    std::vector<PluginRun> runs;
    for (const auto& size :
         {std::pair{1920, 0}, std::pair{-1920, 1080}, std::pair{1920, -1080}, std::pair{0, 0}}) {
        PluginRun run;
        run.args = {std::to_string(size.first), std::to_string(size.second)};
        run.width = size.first;
        run.height = size.second;
        runs.push_back(run);
    }
    // The split-height host left at its defaults: the word after the width is 0.
    PluginRun split;
    split.variant = "splitheight";
    split.width = 1024;
    split.height = 0;
    runs.push_back(split);

    PluginRun later = At(Row(1920, 1080));
    later.args.push_back("again=1920,0");
    later.height = 0;
    runs.push_back(later);
    CheckRuns(runs);
}

}  // namespace
}  // namespace aa::test
