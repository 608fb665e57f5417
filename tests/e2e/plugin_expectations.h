// What the test host prints when the real plug-in has patched it: the published display values
// by resolution, what the plug-in gives each site, and the whole expected output of one run
// (the host's unpatched output overlaid with the patched sites). Shared by every end-to-end
// test that loads the plug-in into the host, however it gets loaded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_layout.h"
#include "host/host_observations.h"
#include "host/host_runner.h"
#include "host/variant_expectations.h"
#include "host_variants.h"
#include "support/kept_factor_matches.h"
#include "support/reference_display_values.h"
#include "support/table_digits.h"

namespace aa::test {

// ---- Published values ----------------------------------------------------------------------

// The reference table (support/reference_display_values.h): one row per configured resolution.
using DisplayRow = ReferenceResolution;
using Published = ReferenceValue;

// "FOVFactor" 1.5 at 16:9.
constexpr Published kFov16x9Factor1_5{"0.03090984", 0.03090984f};

inline const DisplayRow& Row(int width, int height)
{
    const DisplayRow* row = FindReference(width, height);
    if (row == nullptr) {
        ADD_FAILURE() << "no published row for " << width << "x" << height;
        return kReferenceResolutions[0];
    }
    return *row;
}

inline const DisplayRow& k16x9 = Row(1920, 1080);

inline std::string Significant(uint32_t bits, int digits)
{
    return SignificantDigits(FromBits(bits), digits);
}

// ---- What the plug-in gives the host -------------------------------------------------------

// The DisplayMetrics values the host's sites read (or receive as immediates).
struct Metrics {
    float widthF, heightF, scale, offset, fov;
};

inline Metrics MetricsOf(const DisplayRow& row)
{
    return {float(row.width), float(row.height), row.scale.Value(), row.offset.Value(),
            row.fov.Value()};
}

constexpr ItemArgs kItem1Default{3, 1.5f, 0};
constexpr ItemArgs kItem2Default{255, 0.75f, 7};

// The keys of a draw at `site` through the plug-in's item routine: the stored pair times a4, the
// first display dimension times 0.0015625, the jnz taken when a5 != 0, registers and the
// caller's own state intact.
inline void ExpectScaledItem(Observations& expected, int site, const ItemArgs& args, int width,
                             int height, const std::string& prefix = "")
{
    ExpectItem(expected, site, {site, args.index, args.a5 != 0}, width, height, prefix);
    const std::string p = prefix + "item" + std::to_string(site) + "_";
    expected[p + "pair_first"] = Hex(args.a4 * float(100 * site + int(args.index)));
    expected[p + "pair_second"] = Hex(args.a4 * float(1000 * site + int(args.index)));
}

// One run of a host variant with the plug-in, and what it should print.
struct PluginRun {
    std::string variant = "formA";
    std::vector<std::string> args;   // the resolution and options as passed
    std::optional<std::string> ini;  // the settings file; none: every default
    bool introPlays = false;  // the settings say "SkipIntro" 0: the entry routine's body runs
    std::vector<std::string> copies;  // further file names the plug-in is copied under
    Observations extra;               // keys the run's options add to the output (fault=, idle=)
    unsigned timeoutMs = 30000;
    int width = 0, height = 0;  // the resolution the host ends at (its variables, display object)
    std::optional<Metrics> metrics;  // what the plug-in gave the host; none: nothing written
    ItemArgs item1 = kItem1Default, item2 = kItem2Default;
};

inline std::string ItemOption(int site, const ItemArgs& args)
{
    char text[64];
    std::snprintf(text, sizeof text, "item%d=%u,%.9g,%u", site, args.index, double(args.a4),
                  args.a5);
    return text;
}

inline PluginRun At(const DisplayRow& row, const std::string& variant = "formA")
{
    PluginRun run;
    run.variant = variant;
    run.args = {std::to_string(row.width), std::to_string(row.height)};
    run.width = row.width;
    run.height = row.height;
    run.metrics = MetricsOf(row);
    return run;
}

inline PluginRun WithItems(PluginRun run, const ItemArgs& item1, const ItemArgs& item2)
{
    run.item1 = item1;
    run.item2 = item2;
    run.args.push_back(ItemOption(1, item1));
    run.args.push_back(ItemOption(2, item2));
    return run;
}

// Everything the host prints after the run: its unpatched output with the entry routine
// skipped ("SkipIntro" default) unless introPlays, the two-byte site patched, and each site that the variant
// holds showing what the plug-in wrote there.
inline Observations Expected(const PluginRun& r)
{
    const VariantExpectation& t = *FindExpected(r.variant);
    Observations e = Unpatched(t, r.width, r.height);
    e["plugins_loaded"] = std::to_string(1 + r.copies.size());
    e.insert(r.extra.begin(), r.extra.end());
    if (!r.introPlays) {
        e["intro_played"] = "0";
        e["intro_frame_ok"] = "0";
        e["intro_regs_ok"] = "0";
    }
    // The site is patched when the host holds it by the time the patch routine runs: in the
    // file, or (twobytelate) restored only after the hand-over.
    if (t.twoByte > 0 || std::string(r.variant) == "twobytelate") {
        e["twobyte"] = "fell_through";
    }
    // A packed host gets no thread at the load either: the hooked calls watch for its unpack.
    ExpectItem(e, 1, {1, r.item1.index, r.item1.a5 != 0}, r.width, r.height);
    ExpectItem(e, 2, {2, r.item2.index, r.item2.a5 != 0}, r.width, r.height);
    if (!r.metrics) {
        return e;
    }
    const Metrics& m = *r.metrics;
    const float angle = FromBits(HOST_FOV_DEGREES_BITS);
    if (t.formA > 0) {
        e["width_loaded"] = Hex(m.widthF);
        e["height_loaded"] = Hex(m.heightF);
    } else if (t.formB > 0) {
        const float immediates[4] = {m.widthF, m.heightF, m.widthF, m.heightF};
        for (int i = 0; i < 4; ++i) {
            e["formb_" + std::to_string(i)] = Hex(immediates[i]);
        }
    }
    if (t.offset > 0) {
        e["offset"] = Hex(m.offset);
    }
    const std::string fovKey = "fmul_" + std::to_string(t.fovIndex);
    if (t.factor > 0) {
        for (int i = 0; i < t.fmul; ++i) {
            if (IsKeptFactorMatch(uint32_t(i))) {
                continue;
            }
            const bool fovSite = i == t.fovIndex;
            e["fmul_" + std::to_string(i)] = Hex((fovSite ? angle : float(i + 1)) * m.scale);
            if (fovSite) {
                e["fov_product"] = e[fovKey];
                e["fov_unit"] = Hex(m.scale);
            }
        }
        if (t.fld >= 2) {
            e["fld_0"] = Hex(m.scale);
            e["fld_1"] = Hex(m.scale);
        }
    }
    if (t.fov > 0) {
        e[fovKey] = e["fov_product"] = Hex(angle * m.fov);
        e["fov_unit"] = Hex(m.fov);
    }
    if (t.continuation > 0 && ItemCallsAllowed(r.variant)) {
        if (t.call1 > 0) {
            ExpectScaledItem(e, 1, r.item1, r.width, r.height);
        }
        if (t.call2 > 0) {
            ExpectScaledItem(e, 2, r.item2, r.width, r.height);
        }
    }
    return e;
}

// The run finished cleanly and printed exactly `expected` in the keys of `focus` (every key
// when empty). The redirected entry routine's jump (E9, a displacement, the displaced
// instruction's sixth byte) is checked by form.
inline void ExpectPluginObservations(const HostRunResult& run, Observations expected,
                                     const KeyFocus& focus = {})
{
    ExpectRanCleanly(run);
    if (expected["entry_at_load"] == kEntryBytes) {
        const std::string entry = run.Value("entry_at_load");
        EXPECT_EQ(entry.size(), 12u);
        EXPECT_EQ(entry.substr(0, 2), "E9") << "jump written at load";
        EXPECT_EQ(entry.substr(10), "00") << "sixth byte kept";
        expected["entry_at_load"] = entry;
    }
    ExpectObservations(run, expected, focus);
}

// The same judgement as one answer, for runs checked off the test's thread: empty when the run
// finished cleanly and printed exactly `expected`, else every difference.
inline std::string PluginObservationsMismatch(const HostRunResult& run, Observations expected)
{
    if (!run.started || run.timedOut || run.exitCode != 0) {
        return "did not run cleanly: " + run.failure + run.errors;
    }
    if (expected["entry_at_load"] == kEntryBytes) {
        const std::string entry = run.Value("entry_at_load");
        if (entry.size() != 12 || entry.substr(0, 2) != "E9" || entry.substr(10) != "00") {
            return "entry_at_load=" + entry + " is not the jump written at load";
        }
        expected["entry_at_load"] = entry;
    }
    return ObservationMismatches(run, expected);
}

// ---- Running the host with the plug-in beside it -------------------------------------------

inline HostRunRequest RequestFor(const PluginRun& r)
{
    HostRunRequest request;
    request.hostPath = HostVariantPath(r.variant);
    request.args = r.args;
    request.pluginPath = kPluginPath;
    request.pluginCopies = r.copies;
    request.iniText = r.ini;
    request.timeoutMs = r.timeoutMs;
    return request;
}

inline std::string Label(const PluginRun& r)
{
    std::string label = r.variant;
    for (const std::string& arg : r.args) {
        label += " " + arg;
    }
    if (r.ini) {
        label += " ini: " + *r.ini;
    }
    return label;
}

// Runs every case, several host processes at a time, and compares each run's output in the
// keys of `focus` (the whole output when empty) with its expectation; the results in case
// order. Each failure names the case (variant, arguments, settings).
inline std::vector<HostRunResult> CheckRuns(const std::vector<PluginRun>& runs,
                                            const KeyFocus& focus = {})
{
    std::vector<HostRunRequest> requests;
    for (const PluginRun& r : runs) {
        requests.push_back(RequestFor(r));
    }
    std::vector<HostRunResult> results = RunEach(requests, RunHost);
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("case: " + Label(runs[i]));
        ExpectPluginObservations(results[i], Expected(runs[i]), focus);
    }
    return results;
}

}  // namespace aa::test
