#include "startup/hot_patch_point.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace aa {
namespace {

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

TEST(HotPatchPoint, OnlyUniformPaddingBeforeTheFullHotPatchPrologue)
{
    struct Case {
        const char* name;
        HotPatchWindow window;
        bool hookable;
    };
    // clang-format off
    const Case cases[] = {
        {"nop padding (Wine's kernel32)",   {0x90, 0x90, 0x90, 0x90, 0x90, 0x8B, 0xFF, 0x55, 0x8B, 0xEC}, true},
        {"int3 padding (Windows, kernelbase)", {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x8B, 0xFF, 0x55, 0x8B, 0xEC}, true},
        {"mixed padding",                   {0x90, 0x90, 0xCC, 0xCC, 0xCC, 0x8B, 0xFF, 0x55, 0x8B, 0xEC}, false},
        {"the end of the previous function", {0x5B, 0x5E, 0x5D, 0xC3, 0x90, 0x8B, 0xFF, 0x55, 0x8B, 0xEC}, false},
        {"already hooked: jump in the padding", {0xE9, 0x10, 0x20, 0x30, 0x40, 0x8B, 0xFF, 0x55, 0x8B, 0xEC}, false},
        {"already hooked: short jump",      {0xE9, 0x10, 0x20, 0x30, 0x40, 0xEB, 0xF9, 0x55, 0x8B, 0xEC}, false},
        {"a protector's jump over the prologue", {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xE9, 0x00, 0x10, 0x00, 0x00}, false},
        {"mov edi, edi without the frame",  {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x8B, 0xFF, 0x64, 0xA1, 0x18}, false},
        {"a leaf without hot-patch prologue", {0x00, 0x00, 0x8D, 0x76, 0x00, 0x64, 0xA1, 0x18, 0x00, 0x00}, false},
        {"a realigning prologue (Wine's kernelbase)", {0x00, 0x00, 0x00, 0x66, 0x90, 0x8D, 0x4C, 0x24, 0x04, 0x83}, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(IsHotPatchPoint(c.window), c.hookable) << c.name;
    }
}

TEST(HotPatchPoint, ThePaddingJumpReachesTheEntryAndTheShortJumpThePadding)
{
    struct Case {
        uint32_t function, entry;
        PaddingBytes bytes;
    };
    const Case cases[] = {
        {0x7B022130, 0x10001000, {0xE9, 0xD0, 0xEE, 0xFD, 0x94}},  // backwards: 0x94FDEED0
        {0x10000005, 0x10000010, {0xE9, 0x0B, 0x00, 0x00, 0x00}},  // padding at 0x10000000
        {0x00000002, 0xFFFFFFF0, {0xE9, 0xEE, 0xFF, 0xFF, 0xFF}},  // wraps modulo 2^32
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PaddingJumpTo(c.function, c.entry), c.bytes) << Hex(c.function);
    }
    // EB F9: from the function's address + 2, back 7 bytes to the padding's first byte.
    EXPECT_EQ(kJumpToPaddingWord & 0xFF, 0xEBu);
    EXPECT_EQ(static_cast<int8_t>(kJumpToPaddingWord >> 8),
              -static_cast<int>(kHotPatchPadding + 2));
}

TEST(HotPatchPoint, ThePaddingLiesInOneAlignedWordOnlyWhenItStartsInTheWordsFirstHalf)
{
    struct Case {
        uint32_t function;
        PaddingWord word;
    };
    const Case cases[] = {
        {0x7B6268C0, {true, 0x7B6268B8, 3}},   // 16-byte aligned, as Wine's functions are
        {0x7B6268C8, {true, 0x7B6268C0, 3}},   // 8-byte aligned
        {0x7B6268C5, {true, 0x7B6268C0, 0}},   // the padding is the word's first five bytes
        {0x7B6268C1, {false, 0x7B6268B8, 4}},  // five bytes from offset 4 cross the word
        {0x7B6268C4, {false, 0x7B6268B8, 7}},
        {0x00000003, {false, 0xFFFFFFF8, 6}},  // wraps modulo 2^32
    };
    for (const Case& c : cases) {
        const PaddingWord word = PaddingWordOf(c.function);
        EXPECT_EQ(word.fits, c.word.fits) << Hex(c.function);
        EXPECT_EQ(word.address, c.word.address) << Hex(c.function);
        EXPECT_EQ(word.offset, c.word.offset) << Hex(c.function);
    }
}

TEST(StepOfStub, FollowsEachForwardingFormAndStopsAtAnythingElse)
{
    using Kind = StubStep::Kind;
    struct Case {
        const char* name;
        StubWindow code;
        Kind kind;
        uint32_t target;
    };
    constexpr uint32_t at = 0x7B60C094;
    // clang-format off
    const Case cases[] = {
        {"Wine/Windows 7 kernel32 stub: frame, then jmp [slot]",
         {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x5D, 0xFF, 0x25, 0x78, 0x56, 0x34, 0x12}, Kind::Indirect, 0x12345678},
        {"frame, then jmp rel32",
         {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x5D, 0xE9, 0x00, 0x01, 0x00, 0x00, 0xCC}, Kind::Direct, at + 6 + 5 + 0x100},
        {"frame, then jmp rel8 back",
         {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x5D, 0xEB, 0xF0, 0xCC, 0xCC, 0xCC, 0xCC}, Kind::Direct, at + 6 + 2 - 0x10},
        {"jmp [slot] (Windows 10 kernel32)",
         {0xFF, 0x25, 0x10, 0x20, 0x30, 0x40, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}, Kind::Indirect, 0x40302010},
        {"jmp rel32 backwards",
         {0xE9, 0xFB, 0xFF, 0xFF, 0xFF, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}, Kind::Direct, at},
        {"a hot patch's jump back into the padding is the function's own",
         {0xEB, 0xF9, 0x55, 0x8B, 0xEC, 0x5D, 0xFF, 0x25, 0x78, 0x56, 0x34, 0x12}, Kind::Final, at},
        {"jmp rel8",
         {0xEB, 0x05, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}, Kind::Direct, at + 7},
        {"a final implementation with the hot-patch prologue",
         {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x5D, 0x8D, 0x4C, 0x24, 0x04, 0x83, 0xE4}, Kind::Final, at},
        {"a frame that stays open is not a stub",
         {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0xFF, 0x25, 0x78, 0x56, 0x34, 0x12, 0xCC}, Kind::Final, at},
        {"call [slot] is no forward",
         {0xFF, 0x15, 0x10, 0x20, 0x30, 0x40, 0xC3, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}, Kind::Final, at},
        {"a leaf", {0x64, 0xA1, 0x18, 0x00, 0x00, 0x00, 0x8B, 0x40, 0x20, 0xC3, 0xCC, 0xCC}, Kind::Final, at},
    };
    // clang-format on
    for (const Case& c : cases) {
        const StubStep step = StepOfStub(c.code, at);
        EXPECT_EQ(static_cast<int>(step.kind), static_cast<int>(c.kind)) << c.name;
        EXPECT_EQ(step.target, c.target)
            << c.name << ": " << Hex(step.target) << " vs " << Hex(c.target);
    }
}

}  // namespace
}  // namespace aa
