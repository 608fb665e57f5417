/*
 * Checks the locale-independent number routines against the C library's snprintf and strtod, and
 * against fixed expected values. Printing is compared as text, over chosen floats and then random
 * ones. Parsing is compared bit for bit, over generated texts that strain the digit and exponent
 * handling, then over a table of short forms. The random generators have constant seeds, so a
 * failure can be met again by running the same build.
 */
#include "settings/c_number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace aa {
namespace {

// The test process runs in the "C" locale, so the C library's own functions are the model.
std::string PrintfSixDecimals(float value)
{
    // The longest output, that of the lowest finite float, has a sign, 39 integer digits, the
    // point and six decimals: 47 characters and the NUL.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

float FloatFromBits(uint32_t bits)
{
    // Copying the bytes keeps the pattern as it is, so subnormals, infinities and NaNs all turn up
    // among the random values.
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(CLocaleSixDecimals, PrintsAsPrintfDoesInTheCLocale)
{
    // clang-format off
    const float values[] = {
        0.0f, -0.0f, 1.0f, -1.0f, 1.25f, 0.9f, 1e-7f, -1e-7f, 5e-7f, 4.9999997e-7f, 0.1f,
        0.0078125f,   // 7812.5 millionths: a tie, to even (…812)
        0.0234375f,   // 23437.5: a tie, to even (…438)
        1.0000001f, 123456.789f, 16777216.0f, 3.0e38f, std::numeric_limits<float>::max(),
        std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(), 0.5f, 2.5e-6f,
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    };
    // clang-format on
    for (const float value : values) {
        SCOPED_TRACE(PrintfSixDecimals(value));
        EXPECT_EQ(CLocaleSixDecimals(value), PrintfSixDecimals(value));
    }
    // Spelled-out results hold without the printf model. NaNs are tested only this way, because C
    // libraries may differ in how they print them.
    EXPECT_EQ(CLocaleSixDecimals(0.0078125f), "0.007812");
    EXPECT_EQ(CLocaleSixDecimals(1.25f), "1.250000");
    EXPECT_EQ(CLocaleSixDecimals(std::numeric_limits<float>::quiet_NaN()), "nan");
    EXPECT_EQ(CLocaleSixDecimals(-std::numeric_limits<float>::quiet_NaN()), "-nan");
}

TEST(CLocaleSixDecimals, AgreesWithPrintfOverRandomFloats)
{
    std::mt19937 random(11);
    for (int i = 0; i < 200000; ++i) {
        // Every bit pattern, and values near the six-decimal grid where rounding decides.
        const float value =
            i % 2 == 0 ? FloatFromBits(static_cast<uint32_t>(random()))
                       : static_cast<float>(static_cast<int32_t>(random() % 20000000) - 10000000) /
                             static_cast<float>(1 << (random() % 24));
        if (std::isnan(value)) {
            continue;
        }
        // Stops at the first mismatch; hexfloat shows the exact value, which a rounded decimal
        // could hide.
        ASSERT_EQ(CLocaleSixDecimals(value), PrintfSixDecimals(value)) << std::hexfloat << value;
    }
}

// Both length bounds are inclusive: 1 and 40 give 1 + random() % 40, so 1 to 40 bytes. Needs
// shortest <= longest and a non-empty alphabet, since both serve in a modulo.
std::string RandomText(std::mt19937& random, const std::string& alphabet, size_t shortest,
                       size_t longest)
{
    std::string text(shortest + random() % (longest - shortest + 1), '\0');
    for (char& byte : text) {
        byte = alphabet[random() % alphabet.size()];
    }
    return text;
}

// The byte comparison tells -0.0 from 0.0, which == would call equal. NaNs match whatever their
// sign or payload.
bool SameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Long digit runs, many zeros and far exponents: where rewriting the number must keep its
// value exactly and the exponent bounds must not change a result.
TEST(CLocaleAtof, AgreesWithStrtodBitForBitOnLongAndExtremeNumbers)
{
    std::mt19937 random(5);
    const std::string digits = "0123456789";
    const std::string hexDigits = "0123456789abcdefABCDEF";
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        switch (i % 6) {
            case 0:
                // Far more digits than a double can hold, so rounding may hang on a late one. The
                // fraction may be empty, as in "12.".
                text = RandomText(random, digits, 1, 40) + "." + RandomText(random, digits, 0, 400);
                break;
            case 1:
                // Leading zeros and the exponent can cancel: 300 zeros after the point, then
                // 5e301, is 5.
                text = "0." + std::string(random() % 400, '0') + RandomText(random, digits, 1, 30) +
                       "e" + std::to_string(static_cast<int>(random() % 800) - 400);
                break;
            case 2:
                // Trailing zeros are moved into the scale by the parser, so 12 with 300 zeros and
                // e-300 must still give 12.
                text = RandomText(random, digits, 1, 25) + std::string(random() % 400, '0') + "e-" +
                       std::to_string(random() % 800);
                break;
            case 3:
                // Both digit runs may be empty, leaving "0x.p5", where only the "0" counts as a
                // number.
                text = "0x" + RandomText(random, hexDigits, 0, 30) + "." +
                       RandomText(random, hexDigits, 0, 300) + "p" +
                       std::to_string(static_cast<int>(random() % 2400) - 1200);
                break;
            case 4:
                // Each hexadecimal zero is worth four powers of two: 299 zeros, then 1p1200, is 1.
                // The exponent bounds must therefore apply after the scale is added.
                text = "0x0." + std::string(random() % 300, '0') +
                       RandomText(random, hexDigits, 1, 20) + "p" +
                       std::to_string(static_cast<int>(random() % 2400) - 1100);
                break;
            default:
                // Exponents of up to 25 digits do not fit 64 bits, so the parser's cap on the
                // exponent comes into play.
                text = RandomText(random, digits, 1, 20) + "e" + RandomText(random, digits, 1, 25);
                break;
        }
        const std::string signedText = (i % 4 == 0 ? "-" : " +") + text;
        ASSERT_TRUE(SameDouble(CLocaleAtof(signedText), std::strtod(signedText.c_str(), nullptr)))
            << signedText;
    }
}

// The longest valid prefix counts: "1e+" stops before the 'e', "0xg" is just "0", and "infinite"
// yields "inf". "-0x" must give -0.0, which SameDouble tells from 0.0.
TEST(CLocaleAtof, FormsOfTheCStandard)
{
    struct Row {
        const char* text;
        double value;
    };
    // clang-format off
    const Row rows[] = {
        {"1.25", 1.25}, {"  \t-0.5x", -0.5}, {"1.", 1.0}, {".5", 0.5}, {"1.e1", 10.0}, {"1e+2", 100.0},
        {"1e", 1.0}, {"1e+", 1.0}, {"5e-1", 0.5}, {"1.5.5", 1.5}, {"0x1.8p1", 3.0}, {"0X.8", 0.5},
        {"0x10", 16.0}, {"0x1p", 1.0}, {"0xg", 0.0}, {"-0x", -0.0}, {"0x.p1", 0.0}, {"INF", INFINITY},
        {"-Infinity", -INFINITY}, {"infinite", INFINITY}, {"1e400", INFINITY}, {"1e-400", 0.0},
        {"1,5", 1.0}, {".", 0.0}, {"-", 0.0}, {"abc", 0.0}, {"", 0.0}, {"e5", 0.0},
        {"1e99999999999999999999999", INFINITY}, {"1e-99999999999999999999999", 0.0},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_TRUE(SameDouble(CLocaleAtof(row.text), row.value)) << CLocaleAtof(row.text);
    }
    EXPECT_TRUE(std::isnan(CLocaleAtof("nan")));
    EXPECT_TRUE(std::isnan(CLocaleAtof("-NaN(1)")));
    // The explicit length 3 keeps the NUL and the '5' in the string. The literal is split because
    // "\05" would be a single octal escape.
    EXPECT_EQ(CLocaleAtof(std::string("2\0"
                                      "5",
                                      3)),
              2.0);  // reading ends at a NUL
}

}  // namespace
}  // namespace aa
