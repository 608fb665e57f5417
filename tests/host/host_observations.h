// What an unpatched host variant prints, key by key, worked out from the host's documented
// constants and the variant's expectations: the base that the host's own checks compare with and
// that the plug-in's end-to-end tests overlay with the values the plug-in gives each site. Also
// the checks of a finished run against such a set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_layout.h"
#include "host/host_runner.h"
#include "host/variant_expectations.h"

namespace aa::test {

using Observations = std::map<std::string, std::string>;

// A 32-bit value as the host prints it, "0x%08X".
inline std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

inline uint32_t BitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// A single as the host prints it: its bits.
inline std::string Hex(float value)
{
    return Hex(BitsOf(value));
}

inline float FromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The entry routine's first six bytes as the host prints them before anything patched them.
inline constexpr const char* kEntryBytes = "81EC04010000";
inline constexpr const char* kPackedEntryBytes = "DBB65E5B5A5A";  // each byte XOR HOST_PACK_KEY

struct Item {
    int object;  // 1 or 2
    uint32_t index;
    bool jnz;  // a5 non-zero
};

// The keys of a draw of item.index of the given object by the host's own routine, under
// prefix ("" for the main thread's calls).
inline void ExpectItem(Observations& expected, int site, const Item& item, int width, int height,
                       const std::string& prefix = "")
{
    const std::string p = prefix + "item" + std::to_string(site) + "_";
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
    if (site == 2) {
        expected[p + "after_local"] = Hex(uint32_t(HOST_ITEM2_LOCAL_BITS));
        expected[p + "after_index"] = std::to_string(item.index);
    }
}

// What a caller passes to the item routine besides the object: the object's current index,
// a4 (scale) and a5.
struct ItemArgs {
    uint32_t index;
    float a4;
    uint32_t a5;
};

// Thread t's arguments at item site `site` in a "threads=" run, as the host documents them:
// indices, scales and a5 values that differ between threads.
inline ItemArgs ThreadItemArgs(int t, int site)
{
    if (site == 1) {
        return {uint32_t(3 + 37 * t) % 256, 1.0f + 0.25f * float(t), uint32_t(t % 2)};
    }
    return {uint32_t(255 + 101 * t) % 256, 0.5f + 0.125f * float(t),
            t % 3 == 0 ? 0u : 0x80000000u + uint32_t(t)};
}

// The keys of a "threads=count,rounds" run: every thread's arguments at both sites, round 0's
// draw (whose keys draw(expected, site, args, prefix) adds), no round that differed from it and
// no failed check.
template <class Draw>
void ExpectThreadedItems(Observations& expected, int threads, int rounds, Draw draw)
{
    const std::string none = "0";  // a std::string: GCC 12 misreads the inlined char* assignments
    expected["threads"] = std::to_string(threads);
    expected["thread_rounds"] = std::to_string(rounds);
    expected["threads_started"] = "1";
    for (int t = 0; t < threads; ++t) {
        const std::string prefix = "thread" + std::to_string(t) + "_";
        for (int site = 1; site <= 2; ++site) {
            const std::string p = prefix + "item" + std::to_string(site) + "_";
            const ItemArgs args = ThreadItemArgs(t, site);
            draw(expected, site, args, prefix);
            expected[p + "index"] = std::to_string(args.index);
            expected[p + "a4"] = Hex(args.a4);
            expected[p + "a5"] = Hex(args.a5);
            expected[p + "mismatches"] = none;
            expected[p + "checks_failed"] = none;
        }
    }
}

// Everything an unpatched run of the variant prints at width x height with the default items.
inline Observations Unpatched(const VariantExpectation& t, int width, int height)
{
    const float factor = FromBits(HOST_FACTOR_BITS);
    Observations e = {
        {"variant", t.variant},
        {"plugins_loaded", "0"},
        {"entry_at_load", t.entry == 0 ? kPackedEntryBytes : kEntryBytes},
        {"threads_added_by_load", "0"},
        {"width", std::to_string(width)},
        {"height", std::to_string(height)},
        {"depth", "16"},
        {"intro_played", "1"},
        {"intro_frame_ok", "1"},
        {"intro_regs_ok", "1"},
        {"entry_eax", Hex(1u)},
        {"regs_ok", "1"},
        {"twobyte", "jumped"},
        {"offset", Hex(uint32_t(HOST_OFFSET_BITS))},
        {"fov_next", "3"},
        {"fov_unit", Hex(factor)},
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
    if (t.splitHeight) {
        e["height_default"] = "768";
    }
    if (t.entry == 2) {
        e["entry2_untouched"] = "1";
        e["entry2_ran"] = "1";
    }
    return e;
}

// The host started, finished before its timeout and exited with 0.
inline void ExpectRanCleanly(const HostRunResult& run)
{
    EXPECT_EQ(run.failure, "");
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u) << run.errors;
}

// The printed keys a check looks at: exact names, and prefixes written with a trailing '*'
// ("fmul_*"). Empty: every key.
using KeyFocus = std::vector<std::string>;

inline bool InFocus(const KeyFocus& focus, const std::string& key)
{
    if (focus.empty()) {
        return true;
    }
    for (const std::string& name : focus) {
        const bool prefix = !name.empty() && name.back() == '*';
        if (prefix ? key.compare(0, name.size() - 1, name, 0, name.size() - 1) == 0 : key == name) {
            return true;
        }
    }
    return false;
}

// Every difference between the printed keys in `focus` and the expected ones, a line each:
// the key, what was printed and what was expected. Empty when they agree.
inline std::string ObservationMismatches(const HostRunResult& run, const Observations& expected,
                                         const KeyFocus& focus = {})
{
    std::string text;
    for (const auto& [key, value] : expected) {
        if (!InFocus(focus, key)) {
            continue;
        }
        if (run.values.count(key) == 0) {
            text += "  " + key + ": not printed, expected " + value + "\n";
        } else if (run.Value(key) != value) {
            text += "  " + key + ": printed " + run.Value(key) + ", expected " + value + "\n";
        }
    }
    for (const auto& [key, value] : run.values) {
        if (InFocus(focus, key) && expected.count(key) == 0) {
            text += "  " + key + ": printed " + value + ", expected no such key\n";
        }
    }
    return text;
}

// The printed keys in `focus` are exactly the expected ones, with the expected values: one
// failure that lists every difference.
inline void ExpectObservations(const HostRunResult& run, const Observations& expected,
                               const KeyFocus& focus = {})
{
    const std::string mismatches = ObservationMismatches(run, expected, focus);
    EXPECT_TRUE(mismatches.empty()) << "the host's output differs:\n" << mismatches;
}

}  // namespace aa::test
