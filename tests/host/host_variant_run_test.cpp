// Every host variant run unpatched in a real process prints its own constants; the runner
// places a plug-in and its settings beside the host and reads the output.
#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_layout.h"
#include "host/host_observations.h"
#include "host/host_runner.h"
#include "host/site_patterns.h"
#include "host/standin_values.h"
#include "host/variant_expectations.h"
#include "host_variants.h"
#include "support/kept_factor_matches.h"

namespace aa::test {
namespace {

HostRunResult RunVariant(const std::string& variant, std::vector<std::string> args)
{
    HostRunRequest request;
    request.hostPath = HostVariantPath(variant);
    request.args = std::move(args);
    return RunHost(request);
}

TEST(HostUnpatched, EveryVariantPrintsItsOwnConstants)
{
    std::set<std::string> built;
    for (const HostVariantFile& v : kHostVariants) {
        built.insert(v.name);
    }
    for (const VariantExpectation& t : kVariantExpectations) {
        SCOPED_TRACE(t.variant);
        EXPECT_EQ(built.count(t.variant), 1u);
        const HostRunResult run = RunVariant(t.variant, {"1920", "1080"});
        ExpectRanCleanly(run);
        ExpectObservations(run, Unpatched(t, 1920, 1080));
    }
    EXPECT_EQ(built.size(), std::size(kVariantExpectations))
        << "a built variant without expectations";
}

// Without a configured resolution the start-up defaults stay, however they are stored; the
// split-height host leaves the word after the width unset.
TEST(HostUnpatched, WithoutArgumentsTheDefaultsStay)
{
    const struct {
        const char* variant;
        int height;
    } cases[] = {{"formA", 768}, {"noresolution", 768}, {"splitheight", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        const HostRunResult run = RunVariant(c.variant, {});
        ExpectRanCleanly(run);
        EXPECT_EQ(run.Value("width"), "1024");
        EXPECT_EQ(run.Value("height"), std::to_string(c.height));
        EXPECT_EQ(run.Value("item1_dim_factor"), Hex(FromBits(HOST_ITEM_REFERENCE_BITS) * 1024.0f));
        EXPECT_EQ(run.Value("item2_dim2"), Hex(float(c.height)));
    }
}

// The item options choose index and a5 at each call site.
TEST(HostUnpatched, ItemOptionsReachTheDrawRoutine)
{
    const HostRunResult run =
        RunVariant("formA", {"800", "600", "item1=255,1.0,9", "item2=0,2.0,0"});
    ExpectRanCleanly(run);
    std::map<std::string, std::string> expected;
    ExpectItem(expected, 1, {1, 255, true}, 800, 600);
    ExpectItem(expected, 2, {2, 0, false}, 800, 600);
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(run.Value(key), value) << key;
    }
}

// A second entry call at another resolution, and the item callers on several threads at once:
// each thread draws with its own index, scale and a5, the same in every round.
TEST(HostUnpatched, SecondEntryCallAndThreadedItemCalls)
{
    const HostRunResult run =
        RunVariant("formA", {"1920", "1080", "again=1280,1024", "threads=6,2000"});
    ExpectRanCleanly(run);
    std::map<std::string, std::string> expected = Unpatched(*FindExpected("formA"), 1280, 1024);
    expected["intro_played"] = "2";
    ExpectThreadedItems(
        expected, 6, 2000,
        [](Observations& e, int site, const ItemArgs& args, const std::string& prefix) {
            ExpectItem(e, site, {site, args.index, args.a5 != 0}, 1280, 1024, prefix);
        });
    ExpectObservations(run, expected);
}

// A variant patched by the stand-in patcher (values of its own), entry skipped or continued.
struct PatchedCase {
    const char* variant;
    bool continueEntry;
    bool twoByte;  // the two-byte site exists
    bool items;    // the continuation point and both call sites exist
};

std::map<std::string, std::string> Patched(const PatchedCase& c, int width, int height)
{
    const VariantExpectation& t = *FindExpected(c.variant);
    std::map<std::string, std::string> e = Unpatched(t, width, height);
    e["plugins_loaded"] = "1";
    if (!c.continueEntry) {
        e["intro_played"] = "0";
        e["intro_frame_ok"] = "0";
        e["intro_regs_ok"] = "0";
    }
    if (c.twoByte) {
        e["twobyte"] = "fell_through";
    }
    for (int i = 0; i < t.fmul; ++i) {
        const float input = i == t.fovIndex ? FromBits(HOST_FOV_DEGREES_BITS) : float(i + 1);
        if (i == t.fovIndex) {
            e["fmul_" + std::to_string(i)] = Hex(input * kStandinFov);
        } else if (!IsKeptFactorMatch(uint32_t(i))) {
            e["fmul_" + std::to_string(i)] = Hex(input * kStandinScale);
        }
    }
    e["fov_product"] = Hex(FromBits(HOST_FOV_DEGREES_BITS) * kStandinFov);
    e["fov_unit"] = Hex(kStandinFov);
    if (c.items) {
        e["item1_pair_first"] = Hex(1.5f * 103.0f);
        e["item1_pair_second"] = Hex(1.5f * 1003.0f);
        e["item2_pair_first"] = Hex(0.75f * 455.0f);
        e["item2_pair_second"] = Hex(0.75f * 2255.0f);
    }
    return e;
}

// The host's flow survives each patch and reports the patched values: entry exits, two-byte
// site, item calls entering the draw routine at its continuation point, factor and FOV sites.
TEST(HostPatched, ReportsTheValuesOfAStandinPatcher)
{
    const PatchedCase cases[] = {
        {"formA", false, true, true},           {"formA", true, true, true},
        {"fmul10", false, true, true},          {"entrytwice", false, true, true},
        {"entrytwice", true, true, true},       {"notwobyte", false, false, true},
        {"nocontinuation", false, true, false}, {"nocalls", true, true, false},
    };
    for (const PatchedCase& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + (c.continueEntry ? " continue" : " skip"));
        HostRunRequest request;
        request.hostPath = HostVariantPath(c.variant);
        request.args = {"1920", "1080"};
        request.pluginPath = kStandinPluginPath;
        request.iniText = c.continueEntry ? "continue" : "skip";
        const HostRunResult run = RunHost(request);
        ExpectRanCleanly(run);
        std::map<std::string, std::string> expected = Patched(c, 1920, 1080);
        // The stand-in jumps from the entry routine to its own exits: E9, a displacement of
        // its own, and the displaced instruction's sixth byte in place.
        const std::string entry = run.Value("entry_at_load");
        EXPECT_EQ(entry.substr(0, 2), "E9");
        EXPECT_EQ(entry.substr(10), "00");
        expected["entry_at_load"] = entry;
        ExpectObservations(run, expected);
    }
}

TEST(HostRunner, PlacesThePluginAndItsSettingsBesideTheHost)
{
    struct Case {
        std::optional<std::string> ini;
        const char* reported;
    };
    const Case cases[] = {{"[MAIN] SkipIntro=0", "[MAIN] SkipIntro=0"}, {std::nullopt, "<none>"}};
    for (const Case& c : cases) {
        HostRunRequest request;
        request.hostPath = HostVariantPath("formA");
        request.pluginPath = kProbePluginPath;
        request.iniText = c.ini;
        const HostRunResult run = RunHost(request);
        ExpectRanCleanly(run);
        EXPECT_EQ(run.Value("plugins_loaded"), "1");
        EXPECT_EQ(run.Value("probe_ini"), c.reported);
        // The plug-in was loaded before the host printed anything.
        EXPECT_EQ(run.output.rfind("probe_ini=", 0), 0u) << run.output;
    }
}

// A host that does not finish is ended at the timeout and reported as such. The timeout
// leaves room for a slow start: with the whole suite running in parallel, a Wine process can
// take well over a second to reach the plug-in's entry point.
TEST(HostRunner, EndsAHostAtTheTimeout)
{
    HostRunRequest request;
    request.hostPath = HostVariantPath("formA");
    request.pluginPath = kProbePluginPath;
    request.iniText = "hang";
    request.timeoutMs = 5000;
    const HostRunResult run = RunHost(request);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.Value("probe_ini"), "hang");
    EXPECT_FALSE(run.Has("variant"));
}

TEST(HostRunner, LoadsThePlugin)
{
    HostRunRequest request;
    request.hostPath = HostVariantPath("formA");
    request.pluginPath = kPluginPath;
    request.iniText = "[MAIN]\nSkipIntro=1\n";
    const HostRunResult run = RunHost(request);
    ExpectRanCleanly(run);
    EXPECT_EQ(run.Value("plugins_loaded"), "1");
}

TEST(HostRunner, ReportsAHostThatCannotBeCopied)
{
    HostRunRequest request;
    request.hostPath = "/nonexistent/host.exe";
    const HostRunResult run = RunHost(request);
    EXPECT_FALSE(run.started);
    EXPECT_NE(run.failure, "");
}

TEST(HostRunner, ParsesKeyValueLines)
{
    const auto values = ParseKeyValues("a=1\r\nno equals\n=x\nb=x=y\na=2\nlast=end");
    const std::map<std::string, std::string> expected = {{"a", "2"}, {"b", "x=y"}, {"last", "end"}};
    EXPECT_EQ(values, expected);
}

TEST(HostRunner, TranslatesBuildPathsForWindows)
{
    EXPECT_EQ(WindowsPath("/work/build/host.exe"), "Z:\\work\\build\\host.exe");
    EXPECT_EQ(WindowsPath("C:/temp/a.asi"), "C:\\temp\\a.asi");
}

}  // namespace
}  // namespace aa::test
