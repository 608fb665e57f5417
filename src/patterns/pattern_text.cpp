#include "patterns/pattern_text.h"

namespace aa {

// What "%02X " gives for an unsigned 8-bit value: always two upper-case digits and a blank.
// Written out here, so that the plug-in carries no printf-style formatter for it.
static void AppendByteToken(std::string& text, uint8_t byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
    text += ' ';
}

std::string PatternTextFromValue(uint32_t value)
{
    std::string text;
    for (int i = 0; i < 4; ++i) AppendByteToken(text, static_cast<uint8_t>(value >> (8 * i)));
    return text;
}

std::string PatternTextFromBytes(uint8_t first, uint8_t second, uint32_t value)
{
    std::string text;
    AppendByteToken(text, first);
    AppendByteToken(text, second);
    return text + PatternTextFromValue(value);
}

}  // namespace aa
