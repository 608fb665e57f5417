#include "settings/nearest_double.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace aa {
namespace {

// Decimal digits past this many significant ones change no rounding: every double, and every
// midpoint between two neighbouring doubles, has at most 767 significant decimal digits. So a
// longer run rounds as its first kKeptDigits digits followed by one more digit 1 (its tail is
// not zero, and nothing the rounding compares with lies between the two).
constexpr size_t kKeptDigits = 800;

// Powers of ten or two beyond this decide the result whatever the digits (overflow or zero),
// and every sum below stays far from the range of int64_t.
constexpr int64_t kPowerBound = int64_t{1} << 50;

constexpr uint32_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000, 1000000000};

// An unsigned integer of any size: 32-bit words, least significant first, no zero word on top.
class BigUnsigned {
public:
    // *this = *this × factor + addend, factor not zero.
    void MultiplyAdd(uint32_t factor, uint32_t addend)
    {
        uint64_t carry = addend;
        for (uint32_t& word : words) {
            carry += uint64_t{word} * factor;
            word = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        if (carry != 0) {
            words.push_back(static_cast<uint32_t>(carry));
        }
    }

    void MultiplyByPowerOfTen(int64_t power)
    {
        for (; power >= 9; power -= 9) {
            MultiplyAdd(kPowersOfTen[9], 0);
        }
        MultiplyAdd(kPowersOfTen[power], 0);
    }

    void ShiftLeft(int64_t bits)
    {
        if (words.empty()) {
            return;
        }
        const unsigned within = static_cast<unsigned>(bits % 32);
        if (within != 0) {
            uint32_t carry = 0;
            for (uint32_t& word : words) {
                const uint32_t out = word >> (32 - within);
                word = word << within | carry;
                carry = out;
            }
            if (carry != 0) {
                words.push_back(carry);
            }
        }
        words.insert(words.begin(), static_cast<size_t>(bits / 32), 0u);
    }

    int64_t BitLength() const
    {
        return words.empty()
                   ? 0
                   : 32 * static_cast<int64_t>(words.size()) - __builtin_clz(words.back());
    }

    bool AtLeast(const BigUnsigned& other) const
    {
        if (words.size() != other.words.size()) {
            return words.size() > other.words.size();
        }
        for (size_t i = words.size(); i-- > 0;) {
            if (words[i] != other.words[i]) {
                return words[i] > other.words[i];
            }
        }
        return true;
    }

    // *this -= smaller, which is not larger than *this.
    void Subtract(const BigUnsigned& smaller)
    {
        uint64_t borrow = 0;
        for (size_t i = 0; i < words.size(); ++i) {
            const uint64_t taken = (i < smaller.words.size() ? smaller.words[i] : 0u) + borrow;
            borrow = words[i] < taken ? 1 : 0;
            words[i] = static_cast<uint32_t>(words[i] - taken);
        }
        while (!words.empty() && words.back() == 0) {
            words.pop_back();
        }
    }

    bool IsZero() const { return words.empty(); }

private:
    std::vector<uint32_t> words;
};

// The double nearest to (top + f) × 2^power, where f, below top's last bit, lies in [0, 1) and
// `inexact` tells whether it is above 0. top is not zero, and has 54 bits or more when inexact
// (then the bits that normalising shifts in at the bottom stay below the rounding's half).
double Round(uint64_t top, bool inexact, int64_t power)
{
    const int zeros = __builtin_clzll(top);
    top <<= zeros;
    power -= zeros;
    const int64_t leading = power + 63;  // the value lies in [2^leading, 2^(leading + 1))
    if (leading > 1023) {
        return std::numeric_limits<double>::infinity();
    }
    // The bits of top below the result's last place: 11 for a normal result, more below.
    const int64_t dropped = leading >= -1022 ? 11 : -1011 - leading;
    if (dropped > 64) {
        return 0.0;  // below half the smallest subnormal
    }
    const uint64_t kept = dropped == 64 ? 0 : top >> dropped;
    const uint64_t rest = dropped == 64 ? top : top & ((uint64_t{1} << dropped) - 1);
    const uint64_t half = uint64_t{1} << (dropped - 1);
    const bool up = rest > half || (rest == half && (inexact || (kept & 1) != 0));
    // A normal result's kept bits hold its leading 1, which adds one to the exponent field; a
    // rounding that carries out of the significand moves on to the next exponent, or infinity.
    const uint64_t field = leading >= -1022 ? static_cast<uint64_t>(leading + 1022) : 0;
    const uint64_t bits = (field << 52) + kept + (up ? 1 : 0);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int HexDigitValue(char digit)
{
    return digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10;
}

}  // namespace

double NearestDoubleOfDecimal(std::string_view digits, int64_t powerOfTen)
{
    int64_t power = std::clamp(powerOfTen, -kPowerBound, kPowerBound);
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) {
        return 0.0;
    }
    const size_t last = digits.find_last_not_of('0');
    power += static_cast<int64_t>(digits.size() - 1 - last);
    digits = digits.substr(first, last + 1 - first);
    const bool truncated = digits.size() > kKeptDigits;
    if (truncated) {
        power += static_cast<int64_t>(digits.size() - kKeptDigits) - 1;
        digits = digits.substr(0, kKeptDigits);
    }
    // The value lies in [10^(count - 1 + power), 10^(count + power)).
    const int64_t count = static_cast<int64_t>(digits.size()) + (truncated ? 1 : 0);
    if (count + power > 309) {
        return std::numeric_limits<double>::infinity();  // 10^309 and more
    }
    if (count + power < -324) {
        return 0.0;  // below 10^-325, less than half the smallest subnormal
    }

    // The value as the fraction top / bottom.
    BigUnsigned top;
    for (size_t at = 0; at < digits.size(); at += 9) {
        const std::string_view chunk = digits.substr(at, 9);
        uint32_t value = 0;
        for (const char digit : chunk) {
            value = value * 10 + static_cast<uint32_t>(digit - '0');
        }
        top.MultiplyAdd(kPowersOfTen[chunk.size()], value);
    }
    if (truncated) {
        top.MultiplyAdd(10, 1);
    }
    BigUnsigned bottom;
    bottom.MultiplyAdd(1, 1);
    if (power >= 0) {
        top.MultiplyByPowerOfTen(power);
    } else {
        bottom.MultiplyByPowerOfTen(-power);
    }

    // Scaled by 2^shift so that top / bottom lies in (2^62, 2^64); then 64 steps of long
    // division give its integer part, and the remainder tells whether a fraction is left.
    const int64_t shift = 63 - (top.BitLength() - bottom.BitLength());
    if (shift > 0) {
        top.ShiftLeft(shift);
    } else {
        bottom.ShiftLeft(-shift);
    }
    bottom.ShiftLeft(64);
    uint64_t quotient = 0;
    for (int step = 0; step < 64; ++step) {
        top.ShiftLeft(1);
        quotient <<= 1;
        if (top.AtLeast(bottom)) {
            top.Subtract(bottom);
            quotient |= 1;
        }
    }
    return Round(quotient, !top.IsZero(), -shift);
}

double NearestDoubleOfHex(std::string_view digits, int64_t powerOfTwo)
{
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) {
        return 0.0;
    }
    digits.remove_prefix(first);
    // Sixteen digits fill the 64 bits (61 of them at least); the rest only tell whether
    // anything follows.
    const size_t taken = std::min<size_t>(digits.size(), 16);
    uint64_t top = 0;
    for (size_t i = 0; i < taken; ++i) {
        top = top << 4 | static_cast<uint64_t>(HexDigitValue(digits[i]));
    }
    const bool inexact = digits.find_first_not_of('0', taken) != std::string_view::npos;
    const int64_t power = std::clamp(powerOfTwo, -kPowerBound, kPowerBound) +
                          4 * static_cast<int64_t>(digits.size() - taken);
    return Round(top, inexact, power);
}

}  // namespace aa
