// Test support: the reference display values for the resolutions the tests use, each single as
// the reference table prints it and its bits. The display arithmetic's unit tests, the field of
// view's and the end-to-end runs all compare with this one table.
#pragma once

#include <bit>
#include <cstdint>

namespace aa::test {

// A single as published: its printed digits and its bits. Where the digits round to the exact
// single, the bits come from a float literal of those digits; where they do not (the printed
// value is itself rounded), the bits are written out, derived once from the formulas with each
// operation in double rounded to single (exact for one +, -, x or /). Either way the bits must
// print back as the digits.
struct ReferenceValue {
    const char* printed;  // nullptr: not published for this row
    uint32_t bits;
    constexpr ReferenceValue() : printed(nullptr), bits(0) {}
    constexpr ReferenceValue(const char* text, float value)
        : printed(text), bits(std::bit_cast<uint32_t>(value))
    {
    }
    constexpr ReferenceValue(const char* text, uint32_t exact) : printed(text), bits(exact) {}
    float Value() const { return std::bit_cast<float>(bits); }
};

inline constexpr int kMetricsDigits = 7;  // AspectRatio, HorizontalScale, HorizontalOffset
inline constexpr int kFovDigits = 8;      // the field-of-view ratio and FovMultiplier

// One configured resolution: its AspectRatio, HorizontalScale and HorizontalOffset, and with
// "FOVFactor" 1 the field-of-view ratio of its aspect and its FovMultiplier.
struct ReferenceResolution {
    int32_t width, height;
    ReferenceValue aspect, scale, offset, fovRatio, fov;
};

// clang-format off
inline constexpr ReferenceResolution kReferenceResolutions[] = {
    {640, 480, {"1.333333", 0x3FAAAAABu}, {"0.0015625", 0.0015625f}, {"0", 0.0f}, {"1", 1.0f},
     {"0.017453292", 0.017453292f}},
    {800, 600, {"1.333333", 0x3FAAAAABu}, {"0.0015625", 0.0015625f}, {"0", 0.0f}, {"1", 1.0f},
     {"0.017453292", 0.017453292f}},
    {1024, 768, {"1.333333", 0x3FAAAAABu}, {"0.0015625", 0.0015625f}, {"0", 0.0f}, {"1", 1.0f},
     {"0.017453292", 0.017453292f}},
    {1280, 1024, {"1.25", 1.25f}, {"0.001666667", 0x3ADA740Eu}, {"-20", -20.0f}, {"0.958942", 0x3F757D39u},
     {"0.016736696", 0.016736696f}},
    {1920, 1200, {"1.6", 1.6f}, {"0.001302083", 0x3AAAAAABu}, {"64", 64.0f}, {"1.1154318", 0x3F8EC678u},
     {"0.019467957", 0.019467957f}},
    {1280, 720, {"1.777778", 0x3FE38E39u}, {"0.001171875", 0.001171875f}, {"106.6667", 0x42D55554u},
     {"1.180669", 0x3F972029u}, {"0.020606561", 0.020606561f}},
    {1920, 1080, {"1.777778", 0x3FE38E39u}, {"0.001171875", 0.001171875f}, {"106.6667", 0x42D55554u},
     {"1.180669", 0x3F972029u}, {"0.020606561", 0.020606561f}},
    {2560, 1080, {"2.37037", 0x4017B426u}, {"0.0008789062", 0.0008789062f}, {"248.8889", 0x4378E390u},
     {"1.3476055", 0x3FAC7E56u}, {"0.023520153", 0.023520153f}},
    {3840, 1080, {"3.555556", 0x40638E39u}, {"0.0005859375", 0.0005859375f}, {"533.3333", 533.3333f},
     {"1.5431991", 0x3FC5878Cu}, {"0.026933905", 0.026933905f}},
    // Beyond the published rows, derived once from the formulas: rows where evaluating in double
    // instead of one single operation at a time rounds differently (21:9 in all three metrics,
    // 5760 x 1080 in the field of view). Their field-of-view ratio is not published.
    {3440, 1440, {"2.388889", 0x4018E38Eu}, {"0.0008720931", 0x3A649D2Du}, {"253.3333", 0x437D5554u}, {},
     {"0.023593897", 0x3CC147FDu}},
    {5760, 1080, {"5.333333", 0x40AAAAABu}, {"0.000390625", 0x39CCCCCDu}, {"960", 960.0f}, {},
     {"0.029462617", 0x3CF15B96u}},
};
// clang-format on

// The row of width x height, or nullptr when the table has none.
inline const ReferenceResolution* FindReference(int32_t width, int32_t height)
{
    for (const ReferenceResolution& row : kReferenceResolutions) {
        if (row.width == width && row.height == height) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace aa::test
