#include "patterns/pattern_text.h"

namespace aa {

// "%02X " with an unsigned 8-bit value always gives exactly two digits and a blank.
static std::string ByteToken(uint8_t byte)
{
    return FormatText("%02X ", static_cast<unsigned>(byte));
}

std::string PatternTextFromValue(uint32_t value)
{
    std::string text;
    for (int i = 0; i < 4; ++i) text += ByteToken(static_cast<uint8_t>(value >> (8 * i)));
    return text;
}

std::string PatternTextFromBytes(uint8_t first, uint8_t second, uint32_t value)
{
    return ByteToken(first) + ByteToken(second) + PatternTextFromValue(value);
}

}  // namespace aa
