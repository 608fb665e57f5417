// Every host variant run unpatched in a real process prints its own constants; the runner
// places a plug-in and its settings beside the host and reads the output.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_layout.h"
#include "host/host_runner.h"
#include "host/site_patterns.h"
#include "host/standin_values.h"
#include "host/variant_expectations.h"
#include "host_variants.h"

namespace aa::test {
namespace {

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string Hex(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return Hex(bits);
}

float FromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

const char* PathOf(const std::string& variant)
{
    for (const HostVariantFile& v : kHostVariants) {
        if (variant == v.name) {
            return v.path;
        }
    }
    return "";
}

struct Item {
    int object;      // 1 or 2
    uint32_t index;
    bool jnz;        // a5 non-zero
};

// The item keys an unpatched host prints for a draw of item.index of the given object.
void ExpectItem(std::map<std::string, std::string>& expected, int site, const Item& item,
                int width, int height)
{
    const std::string p = "item" + std::to_string(site) + "_";
    expected[p + "pair_first"] = Hex(float(100 * item.object + int(item.index)));
    expected[p + "pair_second"] = Hex(float(1000 * item.object + int(item.index)));
    expected[p + "dim_factor"] = Hex(FromBits(HOST_ITEM_REFERENCE_BITS) * float(width));
    expected[p + "dim2"] = Hex(float(height));
    expected[p + "dim2_product"] = Hex(float(height) * FromBits(HOST_ITEM_SECOND_BITS));
    expected[p + "frame0"] = Hex(0u);
    expected[p + "record"] = Hex(HOST_RECORD_TAG + item.index);
    expected[p + "record_hi"] = Hex(HOST_RECORD_TAG_HI + item.index);
    expected[p + "a2"] = Hex(uint32_t(HOST_ITEM_A2));
    expected[p + "a3"] = Hex(uint32_t(HOST_ITEM_A3));
    expected[p + "jnz"] = item.jnz ? "1" : "0";
    expected[p + "draws"] = "1";
    expected[p + "regs_ok"] = "1";
    expected[p + "fpu_ok"] = "1";
}

// The first six bytes of the entry routine as a packed host's file holds them: scrambled.
std::string PackedEntryStart()
{
    const uint8_t plain[6] = {0x81, 0xEC, 0x04, 0x01, 0x00, 0x00};
    std::string text;
    for (const uint8_t b : plain) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", unsigned(b ^ HOST_PACK_KEY));
        text += hex;
    }
    return text;
}

// Everything an unpatched run of the variant prints, with the default items.
std::map<std::string, std::string> Unpatched(const VariantExpectation& t, int width, int height)
{
    const float factor = FromBits(HOST_FACTOR_BITS);
    std::map<std::string, std::string> e = {
        {"variant", t.variant},       {"plugins_loaded", "0"},
        {"width", std::to_string(width)}, {"height", std::to_string(height)},
        {"depth", "16"},              {"intro_played", "1"},
        {"intro_frame_ok", "1"},      {"intro_regs_ok", "1"},
        {"entry_eax", Hex(1u)},       {"regs_ok", "1"},
        {"twobyte", "jumped"},        {"offset", Hex(uint32_t(HOST_OFFSET_BITS))},
        {"fov_next", "3"},             {"threads_added_by_load", "0"},
        {"entry_at_load", t.entry == 0 ? PackedEntryStart() : "81EC04010000"},
    };
    if (t.formA > 0) {
        e["width_loaded"] = Hex(uint32_t(HOST_WIDTH_F_BITS));
        e["height_loaded"] = Hex(uint32_t(HOST_HEIGHT_F_BITS));
    }
    if (t.formB > 0) {
        const uint32_t bits[4] = {HOST_FORMB_0_BITS, HOST_FORMB_1_BITS, HOST_FORMB_2_BITS,
                                  HOST_FORMB_3_BITS};
        for (int i = 0; i < 4; ++i) {
            e["formb_" + std::to_string(i)] = Hex(bits[i]);
        }
    }
    for (int i = 0; i < t.fmul; ++i) {
        const float input = i == t.fovIndex ? FromBits(HOST_FOV_DEGREES_BITS) : float(i + 1);
        e["fmul_" + std::to_string(i)] = Hex(input * factor);
    }
    e["fov_product"] = Hex(FromBits(HOST_FOV_DEGREES_BITS) * factor);
    for (int i = 0; i < t.fld; ++i) {
        e["fld_" + std::to_string(i)] = Hex(factor);
    }
    ExpectItem(e, 1, {1, 3, false}, width, height);
    ExpectItem(e, 2, {2, 255, true}, width, height);
    e["item2_after_local"] = Hex(uint32_t(HOST_ITEM2_LOCAL_BITS));
    e["item2_after_index"] = "255";
    if (t.splitHeight) {
        e["height_default"] = "768";
    }
    if (t.entry == 2) {
        e["entry2_untouched"] = "1";
        e["entry2_ran"] = "1";
    }
    return e;
}

HostRunResult RunVariant(const std::string& variant, std::vector<std::string> args)
{
    HostRunRequest request;
    request.hostPath = PathOf(variant);
    request.args = std::move(args);
    return RunHost(request);
}

void ExpectRanCleanly(const HostRunResult& run)
{
    EXPECT_EQ(run.failure, "");
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u) << run.errors;
}

// The printed keys are exactly the expected ones, with the expected values (kAnyValue: the
// key must be printed, with whatever value).
constexpr const char* kAnyValue = "*";

void ExpectObservations(const HostRunResult& run, const std::map<std::string, std::string>& expected)
{
    for (const auto& [key, value] : expected) {
        if (value != kAnyValue) {
            EXPECT_EQ(run.Value(key), value) << key;
        }
    }
    for (const auto& [key, value] : run.values) {
        EXPECT_EQ(expected.count(key), 1u) << "unexpected " << key << "=" << value;
    }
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
    EXPECT_EQ(built.size(), std::size(kVariantExpectations)) << "a built variant without expectations";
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
    const HostRunResult run = RunVariant("formA", {"800", "600", "item1=255,1.0,9", "item2=0,2.0,0"});
    ExpectRanCleanly(run);
    std::map<std::string, std::string> expected;
    ExpectItem(expected, 1, {1, 255, true}, 800, 600);
    ExpectItem(expected, 2, {2, 0, false}, 800, 600);
    expected["item2_after_index"] = "0";
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(run.Value(key), value) << key;
    }
}

bool Skipped(int index)
{
    return std::find(std::begin(kSkippedFactorIndices), std::end(kSkippedFactorIndices),
                     uint32_t(index)) != std::end(kSkippedFactorIndices);
}

// A variant patched by the stand-in patcher (values of its own), entry skipped or continued.
struct PatchedCase {
    const char* variant;
    bool continueEntry;
    bool twoByte;       // the two-byte site exists
    bool items;         // the continuation point and both call sites exist
};

std::map<std::string, std::string> Patched(const PatchedCase& c, int width, int height)
{
    const VariantExpectation& t = *FindExpected(c.variant);
    std::map<std::string, std::string> e = Unpatched(t, width, height);
    e["plugins_loaded"] = "1";
    e["entry_at_load"] = kAnyValue;  // the stand-in's own jump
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
        } else if (!Skipped(i)) {
            e["fmul_" + std::to_string(i)] = Hex(input * kStandinScale);
        }
    }
    e["fov_product"] = Hex(FromBits(HOST_FOV_DEGREES_BITS) * kStandinFov);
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
        {"formA", false, true, true},       {"formA", true, true, true},
        {"fmul10", false, true, true},      {"entrytwice", false, true, true},
        {"entrytwice", true, true, true},   {"notwobyte", false, false, true},
        {"nocontinuation", false, true, false}, {"nocalls", true, true, false},
    };
    for (const PatchedCase& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + (c.continueEntry ? " continue" : " skip"));
        HostRunRequest request;
        request.hostPath = PathOf(c.variant);
        request.args = {"1920", "1080"};
        request.pluginPath = kStandinPluginPath;
        request.iniText = c.continueEntry ? "continue" : "skip";
        const HostRunResult run = RunHost(request);
        ExpectRanCleanly(run);
        ExpectObservations(run, Patched(c, 1920, 1080));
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
        request.hostPath = PathOf("formA");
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

// A host that does not finish is ended at the timeout and reported as such.
TEST(HostRunner, EndsAHostAtTheTimeout)
{
    HostRunRequest request;
    request.hostPath = PathOf("formA");
    request.pluginPath = kProbePluginPath;
    request.iniText = "hang";
    request.timeoutMs = 500;
    const HostRunResult run = RunHost(request);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.Value("probe_ini"), "hang");
    EXPECT_FALSE(run.Has("variant"));
}

TEST(HostRunner, LoadsThePlugin)
{
    HostRunRequest request;
    request.hostPath = PathOf("formA");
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
