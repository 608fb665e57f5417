// The field-of-view factor: a 90-degree horizontal view at 4:3 whose vertical angle is held
// while it is widened to the configured aspect ratio, in single precision step by step.
#pragma once

#include <atomic>
#include <cstdint>

namespace aa {

// Horizontal view angle at `aspectRatio` in degrees divided by 90 (1 at 4:3). Tangent and
// arctangent are taken in double precision and rounded to single; every other operation is
// one single-precision operation in the host's order.
float FieldOfViewRatio(float aspectRatio);

// ratio x pi/180 x factor, left to right.
float FovMultiplierFrom(float ratio, float fovFactor);

// A single-precision field that is stored exactly once. The first caller computes and
// stores; concurrent callers wait until that store is complete. Never throws.
class OnceOnlyFloat {
public:
    // Stores FovMultiplierFrom(FieldOfViewRatio(aspectRatio), fovFactor) into `field` if no
    // store has happened through this object yet.
    void StoreFovMultiplier(float& field, float aspectRatio, float fovFactor) noexcept;

private:
    enum : uint8_t { kUnset, kStoring, kStored };
    std::atomic<uint8_t> state_{kUnset};
};

// Computes DisplayMetrics.FovMultiplier on the first call in the process; later calls compute
// the ratio again and keep the first value.
void SetFovMultiplierOnce(float aspectRatio, float fovFactor) noexcept;

}  // namespace aa
