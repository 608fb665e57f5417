/*
 * Turns an aspect ratio and a configured factor into one single-precision multiplier and keeps the
 * first result for the whole process. SetFovMultiplierOnce passes both inputs to a shared
 * once-object, which has FieldOfViewRatio and FovMultiplierFrom compute the value and writes it to
 * DisplayMetrics. An atomic state elects the one thread that writes; the others wait until that
 * write is visible.
 */
#include "display/field_of_view.h"

#include <bit>
#include <cmath>
#include <thread>

#include "display/display_metrics.h"

namespace aa {
namespace {

constexpr float kQuarterPi = std::bit_cast<float>(0x3F490FDBu);         // 0.7853982
constexpr float kReferenceAspect = std::bit_cast<float>(0x3FAAAAABu);   // 1.3333334
constexpr float kDegreesPerPi = std::bit_cast<float>(0x43340000u);      // 180.0
constexpr float kPi = std::bit_cast<float>(0x40490FDBu);                // 3.1415927
constexpr float kTwo = std::bit_cast<float>(0x40000000u);               // 2.0
constexpr float kHalf = std::bit_cast<float>(0x3F000000u);              // 0.5
constexpr float kOneNinetieth = std::bit_cast<float>(0x3C360B61u);      // 0.011111111
constexpr float kRadiansPerDegree = std::bit_cast<float>(0x3C8EFA35u);  // 0.017453292

// tan of a single, computed in double and rounded to single.
float TanSingle(float x)
{
    return static_cast<float>(std::tan(static_cast<double>(x)));
}

// atan of a single, computed in double and rounded to single.
float AtanSingle(float x)
{
    return static_cast<float>(std::atan(static_cast<double>(x)));
}

OnceOnlyFloat fovMultiplierOnce;

}  // namespace

float FieldOfViewRatio(float aspectRatio)
{
    const float t0 = TanSingle(kQuarterPi);
    const float a0 = AtanSingle(t0 / kReferenceAspect);
    // From here to the division by kDegreesPerPi the steps cancel on paper, but each one rounds,
    // so simplifying them could change the last bit. At 16:9, t1 is about 0.75, a1 is about 53.13
    // degrees, and the result is 106.26 / 90 = 1.1807.
    float x = a0 * kDegreesPerPi;
    x = x / kPi;
    x = x * kTwo;
    x = x * kHalf;
    x = x * kPi;
    x = x / kDegreesPerPi;
    const float t1 = TanSingle(x);
    const float a1 = AtanSingle(t1 * aspectRatio);
    float v = a1 * kDegreesPerPi;
    v = v / kPi;
    v = v * kTwo;
    v = v * kOneNinetieth;
    return v;
}

float FovMultiplierFrom(float ratio, float fovFactor)
{
    const float radians = ratio * kRadiansPerDegree;
    return radians * fovFactor;
}

void OnceOnlyFloat::StoreFovMultiplier(float& field, float aspectRatio, float fovFactor) noexcept
{
    const float ratio = FieldOfViewRatio(aspectRatio);
    uint8_t expected = kUnset;
    // The strong form matters: a spurious failure would send a lone caller into the wait below,
    // with nobody left to store.
    if (state_.compare_exchange_strong(expected, kStoring, std::memory_order_acquire)) {
        field = FovMultiplierFrom(ratio, fovFactor);
        state_.store(kStored, std::memory_order_release);
        return;
    }
    // Acquire pairs with the release store, so the plain write to the field is visible on return.
    while (state_.load(std::memory_order_acquire) != kStored) {
        std::this_thread::yield();
    }
}

void SetFovMultiplierOnce(float aspectRatio, float fovFactor) noexcept
{
    fovMultiplierOnce.StoreFovMultiplier(DisplayMetrics.FovMultiplier, aspectRatio, fovFactor);
}

}  // namespace aa
