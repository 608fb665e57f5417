#include "settings/c_number_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "settings/nearest_double.h"
#include "text/ascii_case.h"

namespace aa {
namespace {

// A run of digits with at most one '.' in it, as significant digits and a power of the radix.
struct DigitRun {
    bool anyDigit = false;
    std::string significant;  // without leading or trailing zeros; empty for zero
    int64_t scale = 0;        // value = significant * radix^scale
};

// True when the text begins with the lower-case ASCII word, compared without regard to case.
bool StartsWithWord(std::string_view text, std::string_view word)
{
    if (text.size() < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (AsciiLower(text[i]) != word[i]) {
            return false;
        }
    }
    return true;
}

// Reads the digits (and one '.') at `at` onwards and moves `at` past them.
DigitRun ReadDigitRun(std::string_view text, size_t& at, int base)
{
    DigitRun run;
    bool point = false;
    for (; at < text.size(); ++at) {
        if (text[at] == '.' && !point) {
            point = true;
            continue;
        }
        if (CDigitValue(text[at], base) < 0) {
            break;
        }
        run.anyDigit = true;
        if (point) {
            --run.scale;
        }
        if (!run.significant.empty() || text[at] != '0') {
            run.significant += text[at];
        }
    }
    const size_t last = run.significant.find_last_not_of('0');
    const size_t kept = last == std::string::npos ? 0 : last + 1;
    run.scale += static_cast<int64_t>(run.significant.size() - kept);
    run.significant.resize(kept);
    return run;
}

// An exponent at `at` (the marker, an optional sign, at least one digit), moving `at` past
// it; 0 and `at` unchanged when there is none. Its size is capped far beyond any effect.
int64_t ReadExponent(std::string_view text, size_t& at, char marker)
{
    size_t next = at;
    if (next >= text.size() || (text[next] | 0x20) != marker) {
        return 0;
    }
    ++next;
    const bool negative = next < text.size() && text[next] == '-';
    if (next < text.size() && (text[next] == '-' || text[next] == '+')) {
        ++next;
    }
    if (next >= text.size() || CDigitValue(text[next], 10) < 0) {
        return 0;
    }
    constexpr int64_t kCap = 1'000'000'000'000;
    int64_t value = 0;
    for (; next < text.size() && CDigitValue(text[next], 10) >= 0; ++next) {
        value = std::min(value * 10 + (text[next] - '0'), kCap);
    }
    at = next;
    return negative ? -value : value;
}

// The value of the digits and exponent: decimal digits with a power of ten, or hexadecimal
// ones with a power of two.
double Convert(const DigitRun& run, int64_t exponent, bool hex)
{
    return hex ? NearestDoubleOfHex(run.significant, exponent)
               : NearestDoubleOfDecimal(run.significant, exponent);
}

// The length of "nan" and the "(n-char-sequence)" that may follow it: letters, digits, '_'.
size_t NanLength(std::string_view text)
{
    size_t at = 3;
    if (at >= text.size() || text[at] != '(') {
        return at;
    }
    size_t close = at + 1;
    while (close < text.size() && (CDigitValue(text[close], 10) >= 0 || text[close] == '_' ||
                                   ((text[close] | 0x20) >= 'a' && (text[close] | 0x20) <= 'z'))) {
        ++close;
    }
    return close < text.size() && text[close] == ')' ? close + 1 : at;
}

// The number at the start of text, which holds no sign; none when no number stands there.
// `used` is set to the bytes it takes.
std::optional<double> UnsignedNumber(std::string_view text, size_t& used)
{
    size_t at = 0;
    used = 0;
    if (StartsWithWord(text, "0x")) {
        at = 2;
        const DigitRun run = ReadDigitRun(text, at, 16);
        if (!run.anyDigit) {
            used = 1;
            return 0.0;  // the "0" in front of the 'x'
        }
        const int64_t exponent = ReadExponent(text, at, 'p');
        used = at;
        return Convert(run, exponent + 4 * run.scale, true);
    }
    if (StartsWithWord(text, "inf")) {
        used = StartsWithWord(text, "infinity") ? 8 : 3;
        return std::numeric_limits<double>::infinity();
    }
    if (StartsWithWord(text, "nan")) {
        used = NanLength(text);
        return std::numeric_limits<double>::quiet_NaN();
    }
    const DigitRun run = ReadDigitRun(text, at, 10);
    if (!run.anyDigit) {
        return std::nullopt;
    }
    const int64_t exponent = ReadExponent(text, at, 'e');
    used = at;
    return Convert(run, exponent + run.scale, false);
}

// An unsigned integer of 160 bits, least significant word first: enough for any float
// times 10^6.
using Wide = std::array<uint32_t, 5>;

Wide ShiftedLeft(uint64_t value, int shift)
{
    Wide wide{};
    for (int bit = 0; bit < 64; ++bit) {
        if ((value >> bit) & 1) {
            const int at = bit + shift;
            wide[static_cast<size_t>(at / 32)] |= 1u << (at % 32);
        }
    }
    return wide;
}

// Divides in place by 10 and returns the remainder.
uint32_t DivideBy10(Wide& wide)
{
    uint64_t remainder = 0;
    for (size_t i = wide.size(); i-- > 0;) {
        const uint64_t part = remainder << 32 | wide[i];
        wide[i] = static_cast<uint32_t>(part / 10);
        remainder = part % 10;
    }
    return static_cast<uint32_t>(remainder);
}

bool IsZero(const Wide& wide)
{
    for (const uint32_t word : wide) {
        if (word != 0) {
            return false;
        }
    }
    return true;
}

// round(magnitude * 10^6) of a finite float's magnitude, ties to even.
Wide Millionths(float magnitude)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const uint32_t field = bits >> 23 & 0xFF;
    const uint64_t mantissa = (bits & 0x7FFFFF) | (field != 0 ? 0x800000u : 0u);
    const int exponent =
        field != 0 ? static_cast<int>(field) - 150 : -149;  // value = mantissa * 2^exponent
    const uint64_t scaled = mantissa * 1'000'000;           // below 2^44
    if (exponent >= 0) {
        return ShiftedLeft(scaled, exponent);
    }
    const int shift = -exponent;
    if (shift >= 64) {
        return Wide{};  // below half a millionth
    }
    uint64_t quotient = scaled >> shift;
    const uint64_t remainder = scaled & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) {
        ++quotient;
    }
    return ShiftedLeft(quotient, 0);
}

}  // namespace

bool IsCSpace(char byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

bool SkipSpaceAndSign(std::string_view text, size_t& at)
{
    while (at < text.size() && IsCSpace(text[at])) {
        ++at;
    }
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        ++at;
    }
    return negative;
}

int CDigitValue(char byte, int base)
{
    int value = -1;
    if (byte >= '0' && byte <= '9') {
        value = byte - '0';
    } else if (byte >= 'a' && byte <= 'f') {
        value = byte - 'a' + 10;
    } else if (byte >= 'A' && byte <= 'F') {
        value = byte - 'A' + 10;
    }
    return value < base ? value : -1;
}

double CLocaleAtof(std::string_view text, size_t* used)
{
    text = text.substr(0, text.find('\0'));
    size_t at = 0;
    const bool negative = SkipSpaceAndSign(text, at);
    size_t length = 0;
    const std::optional<double> magnitude = UnsignedNumber(text.substr(at), length);
    if (used != nullptr) {
        *used = magnitude ? at + length : 0;
    }
    if (!magnitude) {
        return 0.0;
    }
    return negative ? -*magnitude : *magnitude;
}

std::string CLocaleSixDecimals(float value)
{
    const std::string sign = std::signbit(value) ? "-" : "";
    if (std::isnan(value)) {
        return sign + "nan";
    }
    if (std::isinf(value)) {
        return sign + "inf";
    }
    Wide millionths = Millionths(std::fabs(value));
    std::string digits;  // least significant first
    do {
        digits += static_cast<char>('0' + DivideBy10(millionths));
    } while (!IsZero(millionths));
    digits.resize(std::max<size_t>(digits.size(), 7), '0');
    digits.insert(6, 1, '.');
    return sign + std::string(digits.rbegin(), digits.rend());
}

}  // namespace aa
