/*
 * Checks the field-of-view arithmetic bit for bit against a reference table, then the store-once
 * behaviour built on it. Expected multipliers come from FovBits, so the once-object tests compare
 * whole stored results with the same table that the arithmetic test walks. The last test works on
 * the process-wide value, so its outcome depends on no earlier call in the process having stored a
 * different one.
 */
#include "display/field_of_view.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "display/display_metrics.h"
#include "support/reference_display_values.h"
#include "support/table_digits.h"

namespace aa {
namespace {

using test::SignificantDigits;

// FovMultiplier's bits at width x height with "FOVFactor" 1, from the reference table.
uint32_t FovBits(int32_t width, int32_t height)
{
    const test::ReferenceResolution* row = test::FindReference(width, height);
    EXPECT_NE(row, nullptr) << width << "x" << height;
    // The failed expectation does not stop the test, so a missing row yields 0 here instead of a
    // null dereference.
    return row != nullptr ? row->fov.bits : 0;
}

TEST(FieldOfView, ReferenceAspectsBitForBit)
{
    for (const test::ReferenceResolution& c : test::kReferenceResolutions) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const float aspect = DeriveDisplayValues(c.width, c.height).aspectRatio;
        const float ratio = FieldOfViewRatio(aspect);
        const float multiplier = FovMultiplierFrom(ratio, 1.0f);
        // Rows without a printed ratio are checked through their multiplier only.
        if (c.fovRatio.printed != nullptr) {
            EXPECT_EQ(std::bit_cast<uint32_t>(ratio), c.fovRatio.bits);
            EXPECT_EQ(SignificantDigits(ratio, test::kFovDigits), c.fovRatio.printed);
        }
        EXPECT_EQ(std::bit_cast<uint32_t>(multiplier), c.fov.bits);
        EXPECT_EQ(SignificantDigits(multiplier, test::kFovDigits), c.fov.printed);
    }
}

TEST(FieldOfView, FactorMultipliesLast)
{
    const float ratio = FieldOfViewRatio(DeriveDisplayValues(16, 9).aspectRatio);
    // Bits are compared rather than values, so 0.0 would not pass as -0.0. The results for 2.0 and
    // -2.0 differ in the sign bit alone.
    const struct {
        float factor;
        uint32_t bits;
    } cases[] = {
        {1.5f, 0x3CFD36A2},  // 0.03090984
        {0.0f, 0x00000000},
        {-2.0f, 0xBD28CF17},  // negative factors are not limited
        {2.0f, 0x3D28CF17},   // doubles the default exactly
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::bit_cast<uint32_t>(FovMultiplierFrom(ratio, c.factor)), c.bits) << c.factor;
    }
    EXPECT_EQ(SignificantDigits(FovMultiplierFrom(ratio, 1.5f), 8), "0.03090984");
}

TEST(OnceOnlyFloat, KeepsTheFirstStore)
{
    OnceOnlyFloat once;
    float field = 0.0f;
    once.StoreFovMultiplier(field, DeriveDisplayValues(16, 9).aspectRatio, 1.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(field), FovBits(1920, 1080));
    // Both the aspect ratio and the factor differ from the first call, so an overwrite would show
    // in the bits.
    once.StoreFovMultiplier(field, DeriveDisplayValues(4, 3).aspectRatio, 2.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(field), FovBits(1920, 1080));
}

TEST(OnceOnlyFloat, ConcurrentCallersSeeOneCompleteStore)
{
    // Repeated rounds: each round a fresh once-object and many threads racing to it with
    // different aspect ratios. Every thread must return only after the one store, and the
    // stored value must be one complete result of one of the callers.
    const float aspects[] = {
        DeriveDisplayValues(4, 3).aspectRatio, DeriveDisplayValues(16, 9).aspectRatio,
        DeriveDisplayValues(32, 9).aspectRatio, DeriveDisplayValues(5, 4).aspectRatio};
    // Same order as the aspects above: 640x480 is 4:3, 1920x1080 is 16:9, 3840x1080 is 32:9 and
    // 1280x1024 is 5:4.
    const uint32_t results[] = {FovBits(640, 480), FovBits(1920, 1080), FovBits(3840, 1080),
                                FovBits(1280, 1024)};
    for (int round = 0; round < 50; ++round) {
        OnceOnlyFloat once;
        float field = 0.0f;
        // No expected result is -1, so a slot its thread never filled fails the comparison below.
        std::vector<float> seen(8, -1.0f);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < seen.size(); ++t) {
            threads.emplace_back([&, t] {
                // With eight threads and t % 4, two threads race with each aspect ratio.
                once.StoreFovMultiplier(field, aspects[t % 4], 1.0f);
                // Reading the field right after the call, before any join, is what tests the wait:
                // a caller that returned too early could still see 0.
                seen[t] = field;
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        const uint32_t stored = std::bit_cast<uint32_t>(field);
        EXPECT_TRUE(stored == results[0] || stored == results[1] || stored == results[2] ||
                    stored == results[3])
            << std::hex << stored;
        for (float value : seen) {
            EXPECT_EQ(std::bit_cast<uint32_t>(value), stored);
        }
    }
}

TEST(SetFovMultiplierOnce, TheProcessKeepsItsFirstValue)
{
    SetFovMultiplierOnce(DeriveDisplayValues(2560, 1080).aspectRatio, 1.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.FovMultiplier), FovBits(2560, 1080));
    // This call must leave the 2560x1080 value in place although both of its arguments differ.
    SetFovMultiplierOnce(DeriveDisplayValues(4, 3).aspectRatio, 1.5f);
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.FovMultiplier), FovBits(2560, 1080));
}

}  // namespace
}  // namespace aa
