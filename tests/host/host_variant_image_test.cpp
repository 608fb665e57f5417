// The host variants' images as the plug-in will see them: PE32 at 0x400000 without
// relocations, the display-object variable inside the image, and how often each code sequence
// the plug-in looks for occurs in the search region (image base to the end of the last
// executable section), with the operands the plug-in relies on.
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_layout.h"
#include "host/host_runner.h"
#include "host/site_patterns.h"
#include "host/variant_expectations.h"
#include "host_variants.h"
#include "patterns/image_region.h"
#include "support/kept_factor_matches.h"

namespace aa::test {
namespace {

uint32_t Read32(const std::vector<uint8_t>& image, uint32_t at)
{
    uint32_t value = 0;
    if (at + 4 <= image.size()) {
        std::memcpy(&value, &image[at], 4);
    }
    return value;
}

uint16_t Read16(const std::vector<uint8_t>& image, uint32_t at)
{
    uint16_t value = 0;
    std::memcpy(&value, &image[at], 2);
    return value;
}

// The executable file laid out as the loader maps it: headers at 0, each section's raw bytes at
// its virtual address, the rest zero. Empty when the file cannot be read.
std::vector<uint8_t> MapImageFile(const std::string& path)
{
    std::ifstream in(WindowsPath(path), std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (file.size() < 0x200) {
        return {};
    }
    const uint32_t nt = Read32(file, 0x3C);
    const uint32_t sizeOfImage = Read32(file, nt + 24 + 56);
    const uint32_t sizeOfHeaders = Read32(file, nt + 24 + 60);
    const uint16_t sections = Read16(file, nt + 6);
    const uint16_t optionalSize = Read16(file, nt + 20);
    std::vector<uint8_t> image(sizeOfImage, 0);
    std::memcpy(image.data(), file.data(), std::min<size_t>(sizeOfHeaders, file.size()));
    for (uint16_t s = 0; s < sections; ++s) {
        const uint32_t header = nt + 24 + optionalSize + 40u * s;
        const uint32_t virtualSize = Read32(file, header + 8);
        const uint32_t virtualAddress = Read32(file, header + 12);
        const uint32_t rawSize = Read32(file, header + 16);
        const uint32_t rawPointer = Read32(file, header + 20);
        const uint32_t size = std::min(rawSize, virtualSize == 0 ? rawSize : virtualSize);
        if (rawPointer + size <= file.size() && virtualAddress + size <= image.size()) {
            std::memcpy(&image[virtualAddress], &file[rawPointer], size);
        }
    }
    return image;
}

uint32_t Index(const std::vector<uint32_t>& matches, uint32_t at)
{
    for (uint32_t i = 0; i < matches.size(); ++i) {
        if (matches[i] == at) {
            return i;
        }
    }
    return UINT32_MAX;
}

// An image of a variant with its search region; the region holds only headers and code.
class VariantImage : public ::testing::TestWithParam<HostVariantFile> {
protected:
    void SetUp() override
    {
        image_ = MapImageFile(GetParam().path);
        ASSERT_FALSE(image_.empty()) << GetParam().path;
        end_ = SearchRegionEndOffset(image_.data());
        ASSERT_GT(end_, 0x1000u);
        ASSERT_LE(end_, image_.size());
        expected_ = FindExpected(GetParam().name);
        ASSERT_NE(expected_, nullptr) << "no expectations for variant " << GetParam().name;
    }

    std::vector<uint32_t> All(const std::string& text) const
    {
        return FindAll(image_.data(), end_, text);
    }
    // Host address of an image offset and back.
    static uint32_t Address(uint32_t offset) { return HOST_IMAGE_BASE + offset; }
    static uint32_t Offset(uint32_t address) { return address - HOST_IMAGE_BASE; }

    std::vector<uint8_t> image_;
    uint32_t end_ = 0;
    const VariantExpectation* expected_ = nullptr;
};

TEST_P(VariantImage, IsAFixedBasePe32ConsoleImageSpanningTheDisplayVariable)
{
    const uint32_t nt = Read32(image_, 0x3C);
    EXPECT_EQ(Read16(image_, nt + 4), 0x014C);                 // i386
    EXPECT_NE(Read16(image_, nt + 22) & 0x0001, 0);            // relocations stripped
    EXPECT_EQ(Read16(image_, nt + 24), 0x010B);                // PE32
    EXPECT_EQ(Read32(image_, nt + 24 + 28), HOST_IMAGE_BASE);  // ImageBase
    EXPECT_EQ(Read16(image_, nt + 24 + 68), 3);                // console subsystem
    EXPECT_EQ(Read16(image_, nt + 24 + 70) & 0x0040, 0);       // no dynamic base
    EXPECT_EQ(Read32(image_, nt + 24 + 96 + 5 * 8 + 4), 0u);   // no base relocation data
    EXPECT_GE(image_.size(), Offset(HOST_DISPLAY_OBJECT_VAR) + 4);
    // packedbig's 48 MiB code section lies behind .hostmem (whose address is fixed), so its
    // search region spans the variable; in every other variant the variable lies past the code.
    if (std::string(GetParam().name) == "packedbig") {
        EXPECT_GT(end_, Offset(HOST_DISPLAY_OBJECT_VAR) + 48 * 0x100000 - 0x600000);
    } else {
        EXPECT_LT(end_, Offset(HOST_DISPLAY_OBJECT_VAR))
            << "the variable must lie outside the code";
    }
}

TEST_P(VariantImage, HoldsEachSequenceAsOftenAsItsVariantSays)
{
    const VariantExpectation& e = *expected_;
    EXPECT_EQ(All(kEntryPattern).size(), size_t(e.entry));
    EXPECT_EQ(All(kTwoBytePattern).size(), size_t(e.twoByte));
    EXPECT_EQ(All(kResolutionPattern).size(), size_t(e.resolution));
    EXPECT_EQ(All(kFormAPattern).size(), size_t(e.formA));
    EXPECT_EQ(All(kFormBPattern).size(), size_t(e.formB));
    EXPECT_EQ(All(kOffsetPattern).size(), size_t(e.offset));
    EXPECT_EQ(All(kFactorPattern).size(), size_t(e.factor));
    EXPECT_EQ(All(kContinuationPattern).size(), size_t(e.continuation));
    EXPECT_EQ(All(kCall1Pattern).size(), size_t(e.call1));
    EXPECT_EQ(All(kCall2Pattern).size(), size_t(e.call2));
    EXPECT_EQ(All(kFovPattern).size(), size_t(e.fov));
    const DisplayVariableExpectation d = DisplayVariableOf(GetParam().name);
    const std::vector<uint32_t> loads = All(kDisplayLoadPattern);
    ASSERT_EQ(loads.size(), size_t(d.loads));
    if (!loads.empty()) {
        EXPECT_EQ(Read32(image_, loads[0] + 2), d.named);
    }
}

// 0x8DA718 lies in a section marked writable exactly when the variant says so.
TEST_P(VariantImage, DisplayVariableIsInAWritableSectionUnlessTheVariantSaysNot)
{
    const uint32_t nt = Read32(image_, 0x3C);
    const uint32_t sections = Read16(image_, nt + 6);
    const uint32_t table = nt + 24 + Read16(image_, nt + 20);
    bool writable = false, spanned = false;
    for (uint32_t i = 0; i < sections; ++i) {
        const uint32_t h = table + 40 * i;
        const uint32_t start = Read32(image_, h + 12), size = Read32(image_, h + 8);
        if (Offset(HOST_DISPLAY_OBJECT_VAR) >= start &&
            Offset(HOST_DISPLAY_OBJECT_VAR) + 4 <= start + size) {
            spanned = true;
            writable = (Read32(image_, h + 36) & 0x80000000u) != 0;
        }
    }
    EXPECT_TRUE(spanned) << "some section must back the variable";
    EXPECT_EQ(writable, DisplayVariableOf(GetParam().name).writable);
}

// The multiplications and loads of the host factor, and where the factor and FOV sites sit
// among them. Without a factor site the factor is the FOV site's operand.
TEST_P(VariantImage, FactorSitesReferenceOneHostConstant)
{
    const VariantExpectation& e = *expected_;
    const std::vector<uint32_t> factor = All(kFactorPattern);
    const std::vector<uint32_t> fov = All(kFovPattern);
    ASSERT_TRUE(!factor.empty() || !fov.empty());
    const uint32_t factorAddress =
        !factor.empty() ? Read32(image_, factor[0] + 3) : Read32(image_, fov[0] + 2);
    ASSERT_LT(Offset(factorAddress), image_.size());
    EXPECT_EQ(Read32(image_, Offset(factorAddress)), uint32_t(HOST_FACTOR_BITS));

    const std::vector<uint32_t> fmul = All(WithAddress("D8 0D", factorAddress));
    EXPECT_EQ(fmul.size(), size_t(e.fmul));
    EXPECT_EQ(All(WithAddress("D9 05", factorAddress)).size(), size_t(e.fld));
    if (!factor.empty()) {
        EXPECT_EQ(Index(fmul, factor[0] + 1), uint32_t(e.factorIndex));
    }
    if (!fov.empty()) {
        EXPECT_EQ(Read32(image_, fov[0] + 2), factorAddress);
        const uint32_t index = Index(fmul, fov[0]);
        EXPECT_EQ(index, uint32_t(e.fovIndex));
        EXPECT_FALSE(IsKeptFactorMatch(index)) << "the FOV site must be patched by both steps";
    }
}

// The operands and neighbours each patch depends on.
TEST_P(VariantImage, SitesHaveTheOperandsThePatchesRelyOn)
{
    for (uint32_t at : All(kEntryPattern)) {
        const uint32_t variable = Read32(image_, at + 8);
        EXPECT_GT(Offset(variable), end_) << "mov edx reads a host variable";
        EXPECT_LT(Offset(variable), image_.size());
    }
    for (uint32_t at : All(kTwoBytePattern)) {
        EXPECT_TRUE(image_[at - 7] == 0x74 || image_[at - 7] == 0x75);
        EXPECT_EQ(image_[at - 6], 5) << "the short jump skips the instruction before the pattern";
    }
    for (uint32_t at : All(kResolutionPattern)) {
        EXPECT_EQ(Read32(image_, at + 12) == Read32(image_, at + 2) + 4, !expected_->splitHeight)
            << "the height default goes to the word after the width unless split";
    }
    for (uint32_t at : All(kFormAPattern)) {
        EXPECT_EQ(image_[at + 16], 0xD9);
        EXPECT_EQ(image_[at + 17], 0x05);
        EXPECT_EQ(Read32(image_, Offset(Read32(image_, at + 2))), uint32_t(HOST_WIDTH_F_BITS));
        EXPECT_EQ(Read32(image_, Offset(Read32(image_, at + 18))), uint32_t(HOST_HEIGHT_F_BITS));
    }
    for (uint32_t at : All(kFormBPattern)) {
        const uint32_t stores[4][2] = {{8, HOST_FORMB_0_BITS},
                                       {14, HOST_FORMB_1_BITS},
                                       {31, HOST_FORMB_2_BITS},
                                       {37, HOST_FORMB_3_BITS}};
        for (const auto& [opcodeAt, bits] : stores) {
            EXPECT_EQ(image_[at + opcodeAt], 0xC7) << opcodeAt;
            EXPECT_EQ(Read32(image_, at + opcodeAt + 2), bits) << opcodeAt;
        }
    }
    for (uint32_t at : All(kOffsetPattern)) {
        EXPECT_EQ(Read32(image_, Offset(Read32(image_, at + 2))), uint32_t(HOST_OFFSET_BITS));
    }
    for (uint32_t at : All(kContinuationPattern)) {
        EXPECT_EQ(image_[at + 12], 0x75) << "jnz at continuation + 12";
    }
    // Both calls go to one routine in the code.
    std::vector<uint32_t> targets;
    for (const char* call : {kCall1Pattern, kCall2Pattern}) {
        for (uint32_t at : All(call)) {
            targets.push_back(at + 5 + Read32(image_, at + 1));
        }
    }
    for (uint32_t target : targets) {
        EXPECT_EQ(target, targets[0]);
        EXPECT_LT(target, end_);
    }
}

std::string VariantName(const ::testing::TestParamInfo<HostVariantFile>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Host, VariantImage, ::testing::ValuesIn(kHostVariants), VariantName);

// Every variant the build makes has expectations here, and every expectation a variant.
TEST(HostVariants, BuildAndExpectationsListTheSameVariants)
{
    std::set<std::string> built;
    for (const HostVariantFile& v : kHostVariants) {
        built.insert(v.name);
    }
    std::set<std::string> expected;
    for (const VariantExpectation& e : kVariantExpectations) {
        expected.insert(e.variant);
    }
    EXPECT_EQ(built, expected);
}

}  // namespace
}  // namespace aa::test
