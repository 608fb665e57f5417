/*
 * Turns the host's configured width and height into the scale and offset values of the shared
 * DisplayMetrics block. ReadHostResolution follows an address found in the host's code, and
 * DeriveDisplayValues does the arithmetic for both IsUsableResolution, which only judges the
 * result, and ComputeDisplayMetrics, which stores it.
 */
#include "display/display_metrics.h"

#include <bit>
#include <cmath>

#include "display/display_steps.h"
#include "display/image_word.h"

namespace aa {

extern "C" {
DisplayMetricsBlock DisplayMetrics = {};
}

namespace {

constexpr float kReferenceHeight = std::bit_cast<float>(0x43F00000u);  // 480.0
constexpr float kReferenceWidth = std::bit_cast<float>(0x44200000u);   // 640.0

}  // namespace

HostResolution ReadHostResolution(ImageView image)
{
    const DisplayStepRow& row = StepRow(DisplayStep::ResolutionStores);
    BytePattern stores(row.pattern, image);
    if (stores.Expect(row.matchesNeeded).MatchCount() < row.matchesNeeded) {
        return {false, 0, 0};
    }
    // Two reads are needed: FirstMatch(2) skips the store's two opcode bytes to its operand, and
    // that operand is the address where the width itself lies.
    const uint32_t widthVariable = ReadImageWord(image, stores.FirstMatch(2));
    return {true, static_cast<int32_t>(ReadImageWord(image, widthVariable)),
            static_cast<int32_t>(ReadImageWord(image, widthVariable + 4))};
}

DerivedDisplayValues DeriveDisplayValues(int32_t width, int32_t height)
{
    DerivedDisplayValues v;
    v.widthF = static_cast<float>(width);
    v.heightF = static_cast<float>(height);
    v.aspectRatio = v.widthF / v.heightF;
    // For 1920 x 1080 the ratio is about 1.778, so p is about 853.33, the scale 1/853.33 and the
    // offset (853.33 - 640) / 2, about 106.67.
    const float p = kReferenceHeight * v.aspectRatio;
    v.horizontalScale = 1.0f / p;
    const float q = kReferenceHeight * v.aspectRatio;
    v.horizontalOffset = (q - kReferenceWidth) / 2.0f;
    return v;
}

bool IsUsableResolution(int32_t width, int32_t height)
{
    // The finite checks below cannot replace this one: -1920 x -1080 gives a positive, finite
    // ratio.
    if (width <= 0 || height <= 0) {
        return false;
    }
    const DerivedDisplayValues v = DeriveDisplayValues(width, height);
    return std::isfinite(v.aspectRatio) && std::isfinite(v.horizontalScale) &&
           std::isfinite(v.horizontalOffset);
}

void ComputeDisplayMetrics(int32_t width, int32_t height)
{
    const DerivedDisplayValues v = DeriveDisplayValues(width, height);
    DisplayMetrics.Width = width;
    DisplayMetrics.Height = height;
    DisplayMetrics.WidthF = v.widthF;
    DisplayMetrics.HeightF = v.heightF;
    DisplayMetrics.AspectRatio = v.aspectRatio;
    DisplayMetrics.HorizontalScale = v.horizontalScale;
    DisplayMetrics.HorizontalOffset = v.horizontalOffset;
}

}  // namespace aa
