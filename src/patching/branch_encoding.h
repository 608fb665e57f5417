// The x86 branch encodings that the plug-in writes and decodes, and the 32-bit arithmetic
// between a relative offset field and the absolute destination it stands for. Platform-
// neutral: addresses are 32-bit values that wrap modulo 2^32.
#pragma once

#include <cstdint>

namespace aa {

#pragma pack(push, 1)
// E8 rel32: call rel32   |   E9 rel32: jmp rel32
// Destination: address of the instruction + 5 + rel32.
struct RelativeBranch {
    uint8_t opcode;
    uint32_t rel32;
};

// FF 15 abs32: call dword [abs32]   |   FF 25 abs32: jmp dword [abs32]
// Destination: the 32-bit value stored in the slot at abs32.
struct IndirectBranch {
    uint8_t opcode;
    uint8_t modRm;
    uint32_t slotAddress;
};

// EB rel8: jmp rel8. With rel8 = -2 (EB FE) it jumps to itself: a thread that reaches it
// waits there while the bytes behind it are rewritten.
struct ShortJump {
    uint8_t opcode;
    int8_t rel8;
};
#pragma pack(pop)

static_assert(sizeof(RelativeBranch) == 5);
static_assert(sizeof(IndirectBranch) == 6);
static_assert(sizeof(ShortJump) == 2);

constexpr uint8_t kJumpRel8 = 0xEB;
constexpr int8_t kSelfJumpRel8 = -static_cast<int8_t>(sizeof(ShortJump));

constexpr uint8_t kCallRel32 = 0xE8;
constexpr uint8_t kJumpRel32 = 0xE9;
constexpr uint8_t kIndirectGroup = 0xFF;
constexpr uint8_t kModRmCallSlot = 0x15;  // FF /2, [disp32]
constexpr uint8_t kModRmJumpSlot = 0x25;  // FF /4, [disp32]

// Width of a relative offset field; the offset counts from the first byte after it.
constexpr uint32_t kRelativeOffsetSize = sizeof(uint32_t);

// Absolute destination that the offset stored in the field at fieldAddress stands for.
constexpr uint32_t RelativeDestination(uint32_t fieldAddress, uint32_t offset)
{
    return fieldAddress + kRelativeOffsetSize + offset;
}

// Offset to store in the field at fieldAddress so that it stands for the destination.
constexpr uint32_t RelativeOffsetTo(uint32_t fieldAddress, uint32_t destination)
{
    return destination - (fieldAddress + kRelativeOffsetSize);
}

}  // namespace aa
