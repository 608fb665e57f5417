#include "tools/check/model/instruction_decode.h"

#include <vector>

#include <gtest/gtest.h>

namespace aa::check {
namespace {

TEST(DecodeInstruction, TheOpcodesFoundAtPatchSites)
{
    constexpr uint32_t at = 0x00401000;
    const struct {
        std::vector<uint8_t> bytes;
        uint32_t length;
        const char* text;
    } cases[] = {
        {{0x75, 0x05}, 2, "jnz short 0x00401007"},
        {{0x74, 0xFE}, 2, "jz short 0x00401000"},
        {{0x7F, 0x80}, 2, "jg short 0x00400F82"},
        {{0x0F, 0x85, 0x10, 0x00, 0x00, 0x00}, 6, "jnz 0x00401016"},
        {{0xEB, 0x04}, 2, "jmp short 0x00401006"},
        {{0xE9, 0xFB, 0xFF, 0xFF, 0xFF}, 5, "jmp 0x00401000"},
        {{0xE8, 0x00, 0x01, 0x00, 0x00}, 5, "call 0x00401105"},
        {{0x90}, 1, "nop"},
        {{0x56}, 1, "push esi"},
        {{0x5B}, 1, "pop ebx"},
        {{0x6A, 0x20}, 2, "push 0x20"},
        {{0x68, 0x78, 0x56, 0x34, 0x12}, 5, "push 0x12345678"},
        {{0xBB, 0x02, 0x00, 0x00, 0x00}, 5, "mov ebx, 0x00000002"},
        {{0xA1, 0x18, 0xA7, 0x8D, 0x00}, 5, "mov eax, [0x008DA718]"},
        {{0x8B, 0x0D, 0x18, 0xA7, 0x8D, 0x00}, 6, "mov ecx, [0x008DA718]"},
        {{0x8B, 0x44, 0x24, 0x04}, 4, "mov eax, [esp+0x4]"},
        {{0x8B, 0x8C, 0x24, 0x10, 0x00, 0x00, 0x00}, 7, "mov ecx, [esp+0x10]"},
        {{0x8B, 0xF1}, 2, "mov esi, ecx"},
        {{0x89, 0x16}, 2, "mov [esi], edx"},
        {{0x8B, 0x46, 0xFC}, 3, "mov eax, [esi-0x4]"},
        {{0x8B, 0x04, 0x8D, 0x00, 0x10, 0x40, 0x00}, 7, "mov eax, [ecx*4+0x00401000]"},
        {{0xC7, 0x00, 0x00, 0x00, 0x80, 0x44}, 6, "mov dword [eax], 0x44800000"},
        {{0xC7, 0x05, 0x00, 0x20, 0x40, 0x00, 0x00, 0x04, 0x00, 0x00},
         10,
         "mov dword [0x00402000], 0x00000400"},
        {{0xD9, 0x05, 0x44, 0x20, 0x41, 0x00}, 6, "fld dword [0x00412044]"},
        {{0xD9, 0x18}, 2, "fstp dword [eax]"},
        {{0xD8, 0x0D, 0x3C, 0x20, 0x41, 0x00}, 6, "fmul dword [0x0041203C]"},
        {{0xD8, 0xC9}, 2, "fmul st(0), st(1)"},
        {{0xC3}, 1, "ret"},
        {{0xCC}, 1, "int3"},
        {{0x0F, 0xB6, 0x4E, 0x1C}, 0, "unknown"},  // movzx: not among the decoded
        {{0x75}, 0, "unknown"},                    // cut off by the end of the bytes
        {{0xC7, 0x00, 0x00, 0x00}, 0, "unknown"},
        {{0xD9, 0x05, 0x44}, 0, "unknown"},
    };
    for (const auto& c : cases) {
        const DecodedInstruction d =
            DecodeInstruction(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), at);
        EXPECT_EQ(d.text, c.text) << HexBytes(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
                                              16);
        EXPECT_EQ(d.length, c.length) << c.text;
    }
}

TEST(HexBytes, AtMostTheCountAndNoMoreThanThereAre)
{
    const uint8_t bytes[] = {0x75, 0x05, 0xBB};
    EXPECT_EQ(HexBytes(bytes, 3, 2), "75 05");
    EXPECT_EQ(HexBytes(bytes, 3, 6), "75 05 BB");
    EXPECT_EQ(HexBytes(bytes, 0, 6), "");
}

}  // namespace
}  // namespace aa::check
