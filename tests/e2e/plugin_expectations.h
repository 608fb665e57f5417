// What the test host prints when the real plug-in has patched it: the published display values
// by resolution, what the plug-in gives each site, and the whole expected output of one run
// (the host's unpatched output overlaid with the patched sites). Shared by every end-to-end
// test that loads the plug-in into the host, however it gets loaded.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_layout.h"
#include "host/host_observations.h"
#include "host/host_runner.h"
#include "host/site_patterns.h"
#include "host/variant_expectations.h"
#include "support/table_digits.h"

namespace aa::test {

// ---- Published values ----------------------------------------------------------------------

// A single-precision value as published: its printed digits and its bits. Where the digits
// round to the exact single, the bits come from a float literal of those digits; where they do
// not (the printed value is itself rounded), the bits are written out, derived once from the
// formulas. Either way the bits must print back as the published digits.
struct Published {
    const char* printed;
    uint32_t bits;
    constexpr Published(const char* text, float value) : printed(text), bits(std::bit_cast<uint32_t>(value)) {}
    constexpr Published(const char* text, uint32_t exact) : printed(text), bits(exact) {}
    float Value() const { return FromBits(bits); }
};

// FovMultiplier with "FOVFactor" 1, by aspect ratio (8 significant digits).
constexpr Published kFov4x3{"0.017453292", 0.017453292f};
constexpr Published kFov5x4{"0.016736696", 0.016736696f};
constexpr Published kFov16x10{"0.019467957", 0.019467957f};
constexpr Published kFov16x9{"0.020606561", 0.020606561f};
constexpr Published kFov2560x1080{"0.023520153", 0.023520153f};
constexpr Published kFov32x9{"0.026933905", 0.026933905f};
// "FOVFactor" 1.5 at 16:9.
constexpr Published kFov16x9Factor1_5{"0.03090984", 0.03090984f};
constexpr int kFovDigits = 8;

// A configured resolution with its HorizontalScale and HorizontalOffset (7 significant digits)
// and the FovMultiplier of its aspect ratio.
struct DisplayRow {
    int width, height;
    Published scale, offset, fov;
};
constexpr int kMetricsDigits = 7;

constexpr Published kScale4x3{"0.0015625", 0.0015625f};
constexpr Published kOffset4x3{"0", 0.0f};
constexpr Published kScale16x9{"0.001171875", 0.001171875f};
constexpr Published kOffset16x9{"106.6667", 0x42D55554u};

constexpr DisplayRow kRows[] = {
    {640, 480, kScale4x3, kOffset4x3, kFov4x3},
    {800, 600, kScale4x3, kOffset4x3, kFov4x3},
    {1024, 768, kScale4x3, kOffset4x3, kFov4x3},
    {1280, 1024, {"0.001666667", 0x3ADA740Eu}, {"-20", -20.0f}, kFov5x4},
    {1920, 1200, {"0.001302083", 0x3AAAAAABu}, {"64", 64.0f}, kFov16x10},
    {1280, 720, kScale16x9, kOffset16x9, kFov16x9},
    {1920, 1080, kScale16x9, kOffset16x9, kFov16x9},
    {2560, 1080, {"0.0008789062", 0.0008789062f}, {"248.8889", 0x4378E390u}, kFov2560x1080},
    {3840, 1080, {"0.0005859375", 0.0005859375f}, {"533.3333", 533.3333f}, kFov32x9},
    // Beyond the published rows, derived once from the formulas: rows where evaluating in double
    // instead of one single operation at a time rounds differently (21:9 in all three values,
    // 5760 x 1080 in the field of view).
    {3440, 1440, {"0.0008720931", 0x3A649D2Du}, {"253.3333", 0x437D5554u}, {"0.023593897", 0x3CC147FDu}},
    {5760, 1080, {"0.000390625", 0x39CCCCCDu}, {"960", 960.0f}, {"0.029462617", 0x3CF15B96u}},
};

inline const DisplayRow& Row(int width, int height)
{
    for (const DisplayRow& row : kRows) {
        if (row.width == width && row.height == height) {
            return row;
        }
    }
    ADD_FAILURE() << "no published row for " << width << "x" << height;
    return kRows[0];
}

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
    return {float(row.width), float(row.height), row.scale.Value(), row.offset.Value(), row.fov.Value()};
}

// What a caller passes to the item routine: the object's current index, a4 (scale) and a5.
struct ItemArgs {
    uint32_t index;
    float a4;
    uint32_t a5;
};
constexpr ItemArgs kItem1Default{3, 1.5f, 0};
constexpr ItemArgs kItem2Default{255, 0.75f, 7};

// The keys of a draw at `site` through the plug-in's item routine: the stored pair times a4, the
// first display dimension times 0.0015625, the jnz taken when a5 != 0, registers and the
// caller's own state intact.
inline void ExpectScaledItem(Observations& expected, int site, const ItemArgs& args, int width, int height,
                      const std::string& prefix = "")
{
    ExpectItem(expected, site, {site, args.index, args.a5 != 0}, width, height, prefix);
    const std::string p = prefix + "item" + std::to_string(site) + "_";
    expected[p + "pair_first"] = Hex(args.a4 * float(100 * site + int(args.index)));
    expected[p + "pair_second"] = Hex(args.a4 * float(1000 * site + int(args.index)));
}

inline bool KeptFactorIndex(int index)
{
    return std::find(std::begin(kSkippedFactorIndices), std::end(kSkippedFactorIndices), uint32_t(index)) !=
           std::end(kSkippedFactorIndices);
}

// One run of a host variant with the plug-in, and what it should print.
struct PluginRun {
    std::string variant = "formA";
    std::vector<std::string> args;   // the resolution and options as passed
    std::optional<std::string> ini;  // the settings file; none: every default
    int width = 0, height = 0;       // the resolution the host ends at (its variables, display object)
    std::optional<Metrics> metrics;  // what the plug-in gave the host; none: nothing written
    ItemArgs item1 = kItem1Default, item2 = kItem2Default;
};

inline std::string ItemOption(int site, const ItemArgs& args)
{
    char text[64];
    std::snprintf(text, sizeof text, "item%d=%u,%.9g,%u", site, args.index, double(args.a4), args.a5);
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
// skipped ("SkipIntro" default), the two-byte site patched, and each site that the variant
// holds showing what the plug-in wrote there.
inline Observations Expected(const PluginRun& r)
{
    const VariantExpectation& t = *FindExpected(r.variant);
    Observations e = Unpatched(t, r.width, r.height);
    e["plugins_loaded"] = "1";
    e["intro_played"] = "0";
    e["intro_frame_ok"] = "0";
    e["intro_regs_ok"] = "0";
    if (t.twoByte > 0) {
        e["twobyte"] = "fell_through";
    }
    if (t.entry == 0) {
        e["threads_added_by_load"] = "1";  // the wait thread, still searching at load
    }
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
            if (KeptFactorIndex(i)) {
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
    if (t.continuation > 0) {
        if (t.call1 > 0) {
            ExpectScaledItem(e, 1, r.item1, r.width, r.height);
        }
        if (t.call2 > 0) {
            ExpectScaledItem(e, 2, r.item2, r.width, r.height);
        }
    }
    return e;
}


// The run finished cleanly and printed exactly `expected`. The redirected entry routine's
// jump (E9, a displacement, the displaced instruction's sixth byte) is checked by form.
inline void ExpectPluginObservations(const HostRunResult& run, Observations expected)
{
    ExpectRanCleanly(run);
    if (expected["entry_at_load"] == kEntryBytes) {
        const std::string entry = run.Value("entry_at_load");
        EXPECT_EQ(entry.size(), 12u);
        EXPECT_EQ(entry.substr(0, 2), "E9") << "jump written at load";
        EXPECT_EQ(entry.substr(10), "00") << "sixth byte kept";
        expected["entry_at_load"] = entry;
    }
    ExpectObservations(run, expected);
}


}  // namespace aa::test
