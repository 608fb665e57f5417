/*
 * Turns pattern text into two parallel vectors in one pass over the characters. CompilePattern
 * collects up to two characters in a small buffer and, at each blank or NUL, hands them to
 * DecodeToken, which yields one byte and mask pair by way of HexValue. Pairs are appended as they
 * are decoded, so an error further on has to undo them, which the clearing after the loop does.
 */
#include "patterns/pattern_compiler.h"

namespace aa {
namespace {

// Value of a hex digit (either case), or -1 for any other character.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

struct Position {
    uint8_t byte;
    uint8_t mask;
};

// Decodes a token of one or two characters (second is NUL for one); false outside the grammar.
bool DecodeToken(char first, char second, Position& out)
{
    if (first == '?' && (second == '\0' || second == '?')) {
        out = {0x00, kMaskAny};
        return true;
    }
    const int high = HexValue(first);
    // A NUL second character gives -1 here, so a lone digit such as "1" passes none of the cases
    // below.
    const int low = HexValue(second);
    if (first == '?' && low >= 0) {
        out = {static_cast<uint8_t>(low), kMaskLowNibble};
        return true;
    }
    if (high >= 0 && second == '?') {
        out = {static_cast<uint8_t>(high << 4), kMaskHighNibble};
        return true;
    }
    if (high >= 0 && low >= 0) {
        out = {static_cast<uint8_t>(high << 4 | low), kMaskExact};
        return true;
    }
    return false;
}

}  // namespace

void CompilePattern(const char* text, std::vector<uint8_t>& bytes, std::vector<uint8_t>& masks)
{
    bytes.clear();
    masks.clear();
    if (text == nullptr) return;

    char token[2] = {'\0', '\0'};
    int tokenLength = 0;
    for (const char* at = text;; ++at) {
        const char c = *at;
        if (c != ' ' && c != '\0') {
            if (tokenLength == 2) break;  // a third character
            token[tokenLength++] = c;
            continue;
        }
        if (tokenLength != 0) {
            Position position;
            if (!DecodeToken(token[0], tokenLength == 2 ? token[1] : '\0', position)) break;
            bytes.push_back(position.byte);
            masks.push_back(position.mask);
            token[0] = token[1] = '\0';
            tokenLength = 0;
        }
        if (c == '\0') return;
    }
    // Reached only through a break, because the end of the text returns from inside the loop.
    bytes.clear();
    masks.clear();
}

}  // namespace aa
