// The process-wide block of display values derived from the host's configured resolution.
// Host instructions are pointed at its fields by absolute address, so it lives in static
// storage for the life of the process and is never moved or copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/host_interface.h"
#include "patterns/byte_pattern.h"

namespace aa {

// Field order and 4-byte width are part of the host interface: every field is one aligned
// 32-bit word, and the fields the host reads are IEEE 754 singles.
struct DisplayMetricsBlock {
    int32_t Width;
    int32_t Height;
    float WidthF;
    float HeightF;
    float AspectRatio;
    float HorizontalScale;
    float HorizontalOffset;
    uint32_t ContinuationAddress;
    float FovMultiplier;
};
static_assert(sizeof(float) == 4 && alignof(DisplayMetricsBlock) == 4);
static_assert(offsetof(DisplayMetricsBlock, ContinuationAddress) ==
              AA_DISPLAY_METRICS_CONTINUATION_OFFSET);
static_assert(offsetof(DisplayMetricsBlock, FovMultiplier) == 32);

// The one instance (C linkage: the item routine's prologue reads it from assembly).
extern "C" DisplayMetricsBlock DisplayMetrics;

// The host's configured resolution as read from its width variable and the word after it.
struct HostResolution {
    bool found = false;  // the resolution-store sequence is in the image
    int32_t width = 0;
    int32_t height = 0;
};

// The values of fields 3 to 7 for one resolution, computed one single operation at a time.
struct DerivedDisplayValues {
    float widthF;
    float heightF;
    float aspectRatio;
    float horizontalScale;
    float horizontalOffset;
};

// Finds the resolution stores (the host storing its 1024 x 768 defaults), takes the
// width variable's address from the first store's operand and reads the width there and the
// height from the word after it. The variable is read through the view: in the plug-in the
// view is the process's own memory, in tests the address must lie inside the image buffer.
HostResolution ReadHostResolution(ImageView image);

// Fields 3 to 7 from a width and height, without touching the block.
DerivedDisplayValues DeriveDisplayValues(int32_t width, int32_t height);

// True when the resolution can drive the host: both sides positive and every derived value
// finite. Anything else would hand the host infinities or nonsense scales.
bool IsUsableResolution(int32_t width, int32_t height);

// Stores Width and Height in the block and computes fields 3 to 7 from them.
void ComputeDisplayMetrics(int32_t width, int32_t height);

}  // namespace aa
