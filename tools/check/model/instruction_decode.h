// A short x86 (32-bit) decode of the instructions the checker shows at the host's patch sites:
// conditional and unconditional jumps, calls, mov, push and pop, nop, ret, int3 and the x87
// loads, stores and multiplications by a memory operand. Anything else decodes as unknown.
#pragma once

#include <cstdint>
#include <string>

namespace aa::check {

struct DecodedInstruction {
    uint32_t length = 0;  // 0 when unknown or cut off by the end of the bytes
    uint8_t opcode = 0;   // the first byte (the second for 0F xx)
    uint8_t modrm = 0;    // the ModRM byte, when the instruction has one
    bool hasModrm = false;
    std::string
        text;  // Intel syntax, addresses in hex ("jnz short 0x00401E44"); "unknown" if not decoded
};

// Decodes the instruction at `address`, whose bytes start at `bytes` with `available` of them
// readable. Relative targets are given as absolute addresses.
DecodedInstruction DecodeInstruction(const uint8_t* bytes, uint32_t available, uint32_t address);

}  // namespace aa::check
