// Pattern text for sites whose operand is known only at run time: two opcode bytes and a
// 32-bit value as the tokens "%02X " of its bytes, least significant first.
#pragma once

#include <cstdint>
#include <string>

namespace aa {

// "XX XX XX XX ": the four bytes of `value`, least significant first, upper-case hex.
std::string PatternTextFromValue(uint32_t value);

// "FF SS " followed by PatternTextFromValue(value): 18 characters, six exact positions.
std::string PatternTextFromBytes(uint8_t first, uint8_t second, uint32_t value);

}  // namespace aa
