/*
 * Writes the high half of each byte first, then the low, so 0x05 keeps its zero; no bytes give "".
 */
#include "tools/check/text/hex_bytes.h"

namespace aa::check {

std::string HexBytes(std::span<const uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const uint8_t byte : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

}  // namespace aa::check
