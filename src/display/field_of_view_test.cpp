#include "display/field_of_view.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "display/display_metrics.h"
#include "support/table_digits.h"

namespace aa {
namespace {

using test::SignificantDigits;

struct FovCase {
    int32_t width, height;  // the aspect ratio comes from the display arithmetic
    uint32_t ratioBits, multiplierBits;
    const char *ratio, *multiplier;  // the reference table, 8 significant digits
};

const FovCase kFovCases[] = {
    {4, 3, 0x3F800000, 0x3C8EFA35, "1", "0.017453292"},
    {5, 4, 0x3F757D39, 0x3C891B65, "0.958942", "0.016736696"},
    {16, 10, 0x3F8EC678, 0x3C9F7B44, "1.1154318", "0.019467957"},
    {16, 9, 0x3F972029, 0x3CA8CF17, "1.180669", "0.020606561"},
    {2560, 1080, 0x3FAC7E56, 0x3CC0AD56, "1.3476055", "0.023520153"},
    {32, 9, 0x3FC5878C, 0x3CDCA47E, "1.5431991", "0.026933905"},
};

TEST(FieldOfView, ReferenceAspectsBitForBit)
{
    for (const FovCase& c : kFovCases) {
        SCOPED_TRACE(std::to_string(c.width) + ":" + std::to_string(c.height));
        const float aspect = DeriveDisplayValues(c.width, c.height).aspectRatio;
        const float ratio = FieldOfViewRatio(aspect);
        const float multiplier = FovMultiplierFrom(ratio, 1.0f);
        EXPECT_EQ(std::bit_cast<uint32_t>(ratio), c.ratioBits);
        EXPECT_EQ(std::bit_cast<uint32_t>(multiplier), c.multiplierBits);
        EXPECT_EQ(SignificantDigits(ratio, 8), c.ratio);
        EXPECT_EQ(SignificantDigits(multiplier, 8), c.multiplier);
    }
}

TEST(FieldOfView, FactorMultipliesLast)
{
    const float ratio = FieldOfViewRatio(DeriveDisplayValues(16, 9).aspectRatio);
    const struct {
        float factor;
        uint32_t bits;
    } cases[] = {
        {1.5f, 0x3CFD36A2},   // 0.03090984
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
    EXPECT_EQ(std::bit_cast<uint32_t>(field), 0x3CA8CF17u);
    once.StoreFovMultiplier(field, DeriveDisplayValues(4, 3).aspectRatio, 2.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(field), 0x3CA8CF17u);
}

TEST(OnceOnlyFloat, ConcurrentCallersSeeOneCompleteStore)
{
    // Repeated rounds: each round a fresh once-object and many threads racing to it with
    // different aspect ratios. Every thread must return only after the one store, and the
    // stored value must be one complete result of one of the callers.
    const float aspects[] = {DeriveDisplayValues(4, 3).aspectRatio, DeriveDisplayValues(16, 9).aspectRatio,
                             DeriveDisplayValues(32, 9).aspectRatio, DeriveDisplayValues(5, 4).aspectRatio};
    const uint32_t results[] = {0x3C8EFA35, 0x3CA8CF17, 0x3CDCA47E, 0x3C891B65};
    for (int round = 0; round < 50; ++round) {
        OnceOnlyFloat once;
        float field = 0.0f;
        std::vector<float> seen(8, -1.0f);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < seen.size(); ++t) {
            threads.emplace_back([&, t] {
                once.StoreFovMultiplier(field, aspects[t % 4], 1.0f);
                seen[t] = field;
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        const uint32_t stored = std::bit_cast<uint32_t>(field);
        EXPECT_TRUE(stored == results[0] || stored == results[1] || stored == results[2] || stored == results[3])
            << std::hex << stored;
        for (float value : seen) {
            EXPECT_EQ(std::bit_cast<uint32_t>(value), stored);
        }
    }
}

TEST(SetFovMultiplierOnce, TheProcessKeepsItsFirstValue)
{
    SetFovMultiplierOnce(DeriveDisplayValues(2560, 1080).aspectRatio, 1.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.FovMultiplier), 0x3CC0AD56u);
    SetFovMultiplierOnce(DeriveDisplayValues(4, 3).aspectRatio, 1.5f);
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.FovMultiplier), 0x3CC0AD56u);
}

}  // namespace
}  // namespace aa
