// The exact conversions against exact expectations and the C library's strtod (glibc's, which
// rounds correctly), bit for bit, where rounding is hardest: numbers exactly halfway between two
// neighbouring doubles and just beside them, in every binade and among the subnormals; digit
// runs long enough that only their first digits are kept; and every two-digit decimal at every
// power of ten in double's range.
#include "settings/nearest_double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace aa {
namespace {

uint64_t BitsOf(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double FromBits(uint64_t bits)
{
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string Hex(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(BitsOf(value)));
    return text;
}

// A number as a run of digits and a power of the radix (ten, or two for hexadecimal digits).
struct Written {
    std::string digits;
    int64_t power = 0;
    bool hex = false;

    std::string Text() const
    {
        return (hex ? "0x" : "") + (digits.empty() ? std::string("0") : digits) +
               (hex ? "p" : "e") + std::to_string(power);
    }
};

// The exact decimal digits of odd × 2^exponent, by schoolbook arithmetic in base 10^9 (a way
// of its own, apart from the binary division under test): odd × 2^exponent, or for a negative
// exponent odd × 5^-exponent scaled by 10^exponent.
Written ExactDecimal(uint64_t odd, int exponent)
{
    std::vector<uint64_t> limbs;  // base 10^9, least significant first
    for (; odd != 0; odd /= 1'000'000'000) {
        limbs.push_back(odd % 1'000'000'000);
    }
    const auto multiply = [&](uint64_t factor) {
        uint64_t carry = 0;
        for (uint64_t& limb : limbs) {
            const uint64_t product = limb * factor + carry;
            limb = product % 1'000'000'000;
            carry = product / 1'000'000'000;
        }
        for (; carry != 0; carry /= 1'000'000'000) {
            limbs.push_back(carry % 1'000'000'000);
        }
    };
    for (int left = std::abs(exponent); left > 0;) {
        const int step = std::min(left, exponent > 0 ? 29 : 13);
        uint64_t factor = 1;
        for (int i = 0; i < step; ++i) {
            factor *= exponent > 0 ? 2 : 5;
        }
        multiply(factor);
        left -= step;
    }
    Written written;
    written.power = exponent < 0 ? exponent : 0;
    for (size_t i = limbs.size(); i-- > 0;) {
        char part[16];
        std::snprintf(part, sizeof part, i + 1 == limbs.size() ? "%llu" : "%09llu",
                      static_cast<unsigned long long>(limbs[i]));
        written.digits += part;
    }
    return written;
}

std::string HexDigits(uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// A positive finite double as significand × 2^exponent (the exponent of its last place).
void Decompose(double value, uint64_t& significand, int& exponent)
{
    const uint64_t bits = BitsOf(value);
    const int field = static_cast<int>(bits >> 52);
    significand = (bits & ((uint64_t{1} << 52) - 1)) | (field != 0 ? uint64_t{1} << 52 : 0);
    exponent = (field != 0 ? field : 1) - 1075;
}

double Convert(const Written& written)
{
    return written.hex ? NearestDoubleOfHex(written.digits, written.power)
                       : NearestDoubleOfDecimal(written.digits, written.power);
}

// Whether the C library's strtod is a model near midpoints. glibc's is. mingw-w64's (gdtoa) is
// not: it misrounds hundreds of these cases, some of them wildly (a number just below 2, with
// 57 digits, comes back as 4.4e-16), and a long hexadecimal one just above half the smallest
// subnormal as 0; in the i686 build the exact expectation alone decides.
#ifdef _WIN32
constexpr bool kStrtodRoundsMidpoints = false;
#else
constexpr bool kStrtodRoundsMidpoints = true;
#endif

// Checks the conversion of `written` against the expected double and against strtod.
void ExpectConverts(const Written& written, double expected, const char* what)
{
    const std::string text = written.Text();
    const double result = Convert(written);
    const double model = std::strtod(text.c_str(), nullptr);
    if (kStrtodRoundsMidpoints) {
        ASSERT_EQ(BitsOf(model), BitsOf(expected)) << what << " " << text << ": strtod gives "
                                                   << Hex(model) << ", expected " << Hex(expected);
    }
    ASSERT_EQ(BitsOf(result), BitsOf(expected)) << what << " " << text << ": converted to "
                                                << Hex(result) << ", expected " << Hex(expected);
}

// The digits with one unit taken off their last place (they are not all zeros).
std::string Decremented(std::string digits, char highest)
{
    size_t at = digits.size();
    while (digits[--at] == '0') {
        digits[at] = highest;
    }
    digits[at] = digits[at] == 'a' ? '9' : static_cast<char>(digits[at] - 1);
    return digits;
}

// The midpoint between `low` and the next double up (2^1024, beyond the largest, rounds to
// infinity), written exactly in decimal and in hexadecimal; then the same with `padding`
// digits more, just above it (…0001) and just below it (…9999 or …ffff).
void CheckMidpointAbove(double low, size_t padding)
{
    uint64_t significand = 0;
    int exponent = 0;
    Decompose(low, significand, exponent);
    const double high = std::nextafter(low, std::numeric_limits<double>::infinity());
    const double even = (significand & 1) == 0 ? low : high;
    const uint64_t odd = 2 * significand + 1;  // the midpoint is odd × 2^(exponent - 1)

    Written decimal = ExactDecimal(odd, exponent - 1);
    Written hex{HexDigits(odd), exponent - 1, true};
    for (Written* exact : {&decimal, &hex}) {
        SCOPED_TRACE(testing::Message()
                     << "midpoint above " << Hex(low) << ", padding " << padding);
        ExpectConverts(*exact, even, "midpoint");
        const int64_t digitPower = exact->hex ? 4 : 1;
        Written above = *exact;
        above.digits += std::string(padding - 1, '0') + "1";
        above.power -= digitPower * static_cast<int64_t>(padding);
        ExpectConverts(above, high, "just above");
        Written below = *exact;
        below.digits =
            Decremented(below.digits + std::string(padding, '0'), exact->hex ? 'f' : '9');
        below.power -= digitPower * static_cast<int64_t>(padding);
        ExpectConverts(below, low, "just below");
    }
}

// Every binade's first and last double (where the spacing changes), the subnormals' edges, and
// random doubles of every binade; padded a little and padded past the kept digits.
TEST(NearestDouble, MidpointsRoundToEvenAndTheirNeighboursAway)
{
    std::vector<double> lows = {0.0,
                                FromBits(1),
                                FromBits(2),
                                FromBits(3),
                                FromBits((uint64_t{1} << 52) - 1),
                                FromBits(uint64_t{1} << 52),
                                std::numeric_limits<double>::max(),
                                1.0,
                                0.1,
                                1e23,
                                8.98846567431158e307};
    for (uint64_t field = 1; field < 2047; ++field) {
        lows.push_back(FromBits(field << 52));
        lows.push_back(FromBits((field << 52) | ((uint64_t{1} << 52) - 1)));
    }
    std::mt19937_64 random(29);
    for (int i = 0; i < 600; ++i) {
        lows.push_back(FromBits(random() % (uint64_t{2047} << 52)));  // subnormal or normal
        lows.push_back(FromBits(random() % (uint64_t{1} << 52)));     // subnormal
    }
    for (size_t i = 0; i < lows.size(); ++i) {
        CheckMidpointAbove(lows[i], 3);
        if (i % 8 == 0) {
            CheckMidpointAbove(lows[i], 60);  // 767 digits and more: past the 800 kept
        }
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(NearestDouble, EveryTwoDigitDecimalAtEveryPowerOfTen)
{
    for (int64_t power = -345; power <= 310; ++power) {
        for (int digits = 10; digits <= 99; ++digits) {
            const Written written{std::to_string(digits), power, false};
            const std::string text = written.Text();
            const double model = std::strtod(text.c_str(), nullptr);
            const double result = Convert(written);
            ASSERT_EQ(BitsOf(result), BitsOf(model))
                << text << ": converted to " << Hex(result) << ", strtod gives " << Hex(model);
        }
    }
}

// Leading and trailing zeros and long runs change nothing; far powers give infinity or zero.
TEST(NearestDouble, ZerosLongRunsAndFarPowers)
{
    struct Row {
        const char* digits;
        int64_t power;
        bool hex;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // clang-format off
    const Row rows[] = {
        {"", 0, false, 0.0}, {"000", 7, false, 0.0}, {"0", 0, true, 0.0},
        {"00125000", -5, false, 1.25}, {"1", 308, false, 1e308}, {"18", 307, false, inf},
        {"17976931348623158", 292, false, std::numeric_limits<double>::max()},
        {"17976931348623159", 292, false, inf},  // past the midpoint to 2^1024
        {"1", 309, false, inf}, {"1", 400, false, inf}, {"1", int64_t{1} << 62, false, inf},
        {"1", -400, false, 0.0}, {"1", -(int64_t{1} << 62), false, 0.0},
        {"247032822920623272", -341, false, 0.0},           // just below half the least subnormal
        {"247032822920623273", -341, false, FromBits(1)},  // just above it
        {"4940656458412465", -339, false, FromBits(1)},
        {"00018", 0, true, 24.0}, {"1", 1024, true, inf}, {"1", 1023, true, 0x1p1023},
        {"1", -1074, true, FromBits(1)}, {"1", -1075, true, 0.0}, {"3", -1076, true, FromBits(1)},
        {"FFFFFFFFFFFFFFFFFFFF", 0, true, 0x1p80}, {"3fffffffffffff", -1, true, 0x1p53},
        {"100000000000008", -56, true, 1.0}, {"1000000000000080000001", -84, true, 0x1.0000000000001p0},
    };
    // clang-format on
    for (const Row& row : rows) {
        const Written written{row.digits, row.power, row.hex};
        SCOPED_TRACE(written.Text());
        EXPECT_EQ(BitsOf(Convert(written)), BitsOf(row.value)) << Hex(Convert(written));
    }
    // 100,000 digits: the kept ones decide, and the conversion stays quick.
    const std::string thirds(100000, '3');
    EXPECT_EQ(BitsOf(NearestDoubleOfDecimal(thirds, -100000)), BitsOf(1.0 / 3.0));
    EXPECT_EQ(BitsOf(NearestDoubleOfDecimal("1" + std::string(100000, '0'), -100000)), BitsOf(1.0));
}

}  // namespace
}  // namespace aa
