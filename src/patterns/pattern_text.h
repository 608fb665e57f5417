// Pattern text for sites whose operand is known only at run time: two opcode bytes and a
// 32-bit value as the tokens "%02X " of its bytes, least significant first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace aa {

// printf-style formatting into a buffer of 1024 zero bytes that grows until the output fits:
// to twice its size after a formatting error, to the output length + 1 when too small.
template <class... Args>
std::string FormatText(const char* format, Args... args)
{
    std::vector<char> buffer(1024, '\0');
    for (;;) {
        const int written = std::snprintf(buffer.data(), buffer.size(), format, args...);
        size_t newSize;
        if (written < 0) {
            newSize = buffer.size() * 2;
        } else if (static_cast<size_t>(written) >= buffer.size()) {
            newSize = static_cast<size_t>(written) + 1;
        } else {
            return std::string(buffer.data());
        }
        buffer.clear();
        buffer.resize(newSize, '\0');
    }
}

// "XX XX XX XX ": the four bytes of `value`, least significant first, upper-case hex.
std::string PatternTextFromValue(uint32_t value);

// "FF SS " followed by PatternTextFromValue(value): 18 characters, six exact positions.
std::string PatternTextFromBytes(uint8_t first, uint8_t second, uint32_t value);

}  // namespace aa
