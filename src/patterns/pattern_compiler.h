// Pattern text to pattern bytes and masks: blank-separated tokens of two hex digits, with
// "?"/"??" for any byte and "h?"/"?h" for one fixed nibble.
#pragma once

#include <cstdint>
#include <vector>

namespace aa {

constexpr uint8_t kMaskExact = 0xFF;
constexpr uint8_t kMaskHighNibble = 0xF0;
constexpr uint8_t kMaskLowNibble = 0x0F;
constexpr uint8_t kMaskAny = 0x00;

// Replaces `bytes` and `masks` with the compiled text, one entry per token. A memory byte v
// matches position j when (v & masks[j]) == (bytes[j] & masks[j]); a wildcard nibble holds 0
// in `bytes`. Only the blank (0x20) separates tokens; the text ends at its first NUL. Any
// token outside the grammar (one hex digit, three or more characters, a character that is
// neither a hex digit nor '?') leaves both sequences empty. A null text compiles to nothing.
void CompilePattern(const char* text, std::vector<uint8_t>& bytes, std::vector<uint8_t>& masks);

}  // namespace aa
