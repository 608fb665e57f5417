/*
 * Checks the derived display values against a reference table and at edge resolutions, then checks
 * how the resolution is read from a host image. The arithmetic tests write to the process-wide
 * DisplayMetrics block, so each one calls ComputeDisplayMetrics before it looks at derived fields.
 * The reading tests use the ResolutionImage fixture, which plants store instructions and the
 * variables they name in a synthetic image, and leave the block alone.
 */
#include "display/display_metrics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "support/reference_display_values.h"
#include "support/synthetic_pe.h"
#include "support/table_digits.h"

namespace aa {
namespace {

using test::SignificantDigits;

TEST(ComputeDisplayMetrics, ReferenceResolutionsBitForBit)
{
    for (const test::ReferenceResolution& c : test::kReferenceResolutions) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ComputeDisplayMetrics(c.width, c.height);
        EXPECT_EQ(DisplayMetrics.Width, c.width);
        EXPECT_EQ(DisplayMetrics.Height, c.height);
        EXPECT_EQ(DisplayMetrics.WidthF, static_cast<float>(c.width));
        EXPECT_EQ(DisplayMetrics.HeightF, static_cast<float>(c.height));
        // The three computed values are compared as bit patterns, so a change in the last bit from
        // reordered or differently rounded steps fails; float equality would also take +0 and -0
        // as the same.
        EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.AspectRatio), c.aspect.bits);
        EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.HorizontalScale), c.scale.bits);
        EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.HorizontalOffset), c.offset.bits);
        // The same values rounded to the table's digit count must also match its printed text.
        EXPECT_EQ(SignificantDigits(DisplayMetrics.AspectRatio, test::kMetricsDigits),
                  c.aspect.printed);
        EXPECT_EQ(SignificantDigits(DisplayMetrics.HorizontalScale, test::kMetricsDigits),
                  c.scale.printed);
        EXPECT_EQ(SignificantDigits(DisplayMetrics.HorizontalOffset, test::kMetricsDigits),
                  c.offset.printed);
    }
}

TEST(ComputeDisplayMetrics, LeavesContinuationAndFieldOfViewAlone)
{
    // Both fields get recognisable values first, so that any write to them by the computation
    // shows up. They are not derived from width and height, and recomputing must not lose them.
    DisplayMetrics.ContinuationAddress = 0x12345678;
    DisplayMetrics.FovMultiplier = 0.25f;
    ComputeDisplayMetrics(1920, 1080);
    EXPECT_EQ(DisplayMetrics.ContinuationAddress, 0x12345678u);
    EXPECT_EQ(DisplayMetrics.FovMultiplier, 0.25f);
}

TEST(ComputeDisplayMetrics, NarrowerThanFourToThreeHasNegativeOffsetAndLargerScale)
{
    // A square picture has ratio 1, so the 480-high reference is 480 wide: the offset is (480 -
    // 640) / 2 = -80 and the scale 1/480, which is above 1/640.
    ComputeDisplayMetrics(1000, 1000);
    EXPECT_LT(DisplayMetrics.HorizontalOffset, 0.0f);
    EXPECT_GT(DisplayMetrics.HorizontalScale, 1.0f / 640.0f);
}

TEST(IsUsableResolution, RejectsZeroAndNegativeSides)
{
    // The extremes are deliberate: the largest width over a height of 1 still gives finite values
    // and is accepted, while the smallest negative width is refused by its sign.
    const struct {
        int32_t width, height;
        bool usable;
    } cases[] = {
        {1920, 1080, true},   {1, 1, true},     {std::numeric_limits<int32_t>::max(), 1, true},
        {1920, 0, false},     {0, 1080, false}, {-1920, 1080, false},
        {1920, -1080, false}, {0, 0, false},    {std::numeric_limits<int32_t>::min(), 1080, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsUsableResolution(c.width, c.height), c.usable) << c.width << "x" << c.height;
    }
}

// An image with the three default stores in its code section and the host's width, height
// and third variable in its data section.
class ResolutionImage : public ::testing::Test {
protected:
    // The last two are offsets into image_, while instruction operands hold kBase plus an offset:
    // the width variable at 0x3000 is addressed as 0x403000.
    static constexpr uint32_t kBase = 0x400000;
    static constexpr uint32_t kStores = 0x1100;
    static constexpr uint32_t kWidthVariable = 0x3000;

    ResolutionImage()
        : image_(test::BuildImage(0x4000, {{0x1000, 0x1000, 0x1000, 0x400, test::kCode},
                                           {0x3000, 0x1000, 0x1000, 0x1400, test::kData}}))
    {
    }

    // Writes the three stores at offset `at`, with both variables given as offsets from kBase. The
    // height operand is free to differ from the width's plus 4, which one test relies on.
    void PutStores(uint32_t at, uint32_t widthVariable, uint32_t heightVariable)
    {
        const uint8_t code[] = {0xC7, 0x05, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x00,   // mov [w], 1024
                                0xC7, 0x05, 0, 0, 0, 0, 0x00, 0x03, 0x00, 0x00,   // mov [h], 768
                                0xC7, 0x05, 0, 0, 0, 0, 0x10, 0x00, 0x00, 0x00};  // mov [d], 16
        std::memcpy(&image_[at], code, sizeof code);
        // Each store is 10 bytes long: two opcode bytes, a 4-byte address and a 4-byte value. The
        // address operands therefore lie at 2, 12 and 22.
        Put32(at + 2, kBase + widthVariable);
        Put32(at + 12, kBase + heightVariable);
        Put32(at + 22, kBase + widthVariable + 0x40);
    }
    void Put32(uint32_t at, uint32_t value) { std::memcpy(&image_[at], &value, 4); }
    ImageView View() const { return {image_.data(), kBase}; }

    std::vector<uint8_t> image_;
};

// The plain case: the result is the current content of the variables, 2560 x 1080, and not the
// 1024 x 768 that the stores carry as immediates.
TEST_F(ResolutionImage, ReadsWidthAndTheWordAfterIt)
{
    PutStores(kStores, kWidthVariable, kWidthVariable + 4);
    Put32(kWidthVariable, 2560);
    Put32(kWidthVariable + 4, 1080);
    const HostResolution r = ReadHostResolution(View());
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.width, 2560);
    EXPECT_EQ(r.height, 1080);
}

TEST_F(ResolutionImage, HeightComesFromTheNextWordEvenWhenTheSecondStoreNamesAnotherVariable)
{
    // The second store names the word at +0x20, which holds 768, while the word right after the
    // width holds 1024. Getting 1024 shows that the second operand is not followed.
    PutStores(kStores, kWidthVariable, kWidthVariable + 0x20);
    Put32(kWidthVariable, 1280);
    Put32(kWidthVariable + 4, 1024);
    Put32(kWidthVariable + 0x20, 768);
    const HostResolution r = ReadHostResolution(View());
    EXPECT_EQ(r.width, 1280);
    EXPECT_EQ(r.height, 1024);
}

TEST_F(ResolutionImage, UsesTheFirstMatchAndReadsSignedValues)
{
    PutStores(kStores, kWidthVariable, kWidthVariable + 4);
    // The later copy points at a valid 1920 x 1080, so using the wrong match would show in the
    // result.
    PutStores(kStores + 0x100, kWidthVariable + 0x80, kWidthVariable + 0x84);
    // Stored as 0xFFFFFD80, this must come back as -640. The reader passes negative and zero sides
    // through unchanged; refusing them is left to IsUsableResolution.
    Put32(kWidthVariable, static_cast<uint32_t>(-640));
    Put32(kWidthVariable + 4, 0);
    Put32(kWidthVariable + 0x80, 1920);
    Put32(kWidthVariable + 0x84, 1080);
    const HostResolution r = ReadHostResolution(View());
    EXPECT_EQ(r.width, -640);
    EXPECT_EQ(r.height, 0);
}

TEST_F(ResolutionImage, MissingStoresAreReportedNotRead)
{
    // PutStores is not called here, so the pattern has nothing planted to match.
    const HostResolution r = ReadHostResolution(View());
    EXPECT_FALSE(r.found);
}

}  // namespace
}  // namespace aa
