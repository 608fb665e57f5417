#include "settings/setting_value.h"

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "support/strtol_model.h"

namespace aa {
namespace {

using test::StrtolModel;

IniReader ReaderFor(const std::string& text)
{
    IniReader reader;
    reader.Parse(text);
    return reader;
}

// Stored text through the whole read: lookup in MAIN, conversion, default.
TEST(ReadIntegerSetting, StoredTextsAndTheirResults)
{
    struct Row {
        std::string stored;
        int32_t result;
    };
    const int32_t kDefault = -99;
    // clang-format off
    const Row rows[] = {
        {"16", 16}, {"0x1F", 31}, {"0X1f", 31}, {"0x10", 16}, {"0X10", 16}, {"010", 10}, {"12abc", 12},
        {"1.9", 1}, {"-7", -7}, {"+7", 7}, {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX},
        {"0x7FFFFFFF", INT32_MAX}, {"0x000000000001f", 31}, {"00000000000000000042", 42},
        {"-0x10", 0}, {"abc", kDefault}, {"", kDefault}, {"0x", kDefault}, {"0xG1", kDefault},
        {"-", kDefault}, {"+", kDefault}, {"2147483648", kDefault}, {"-2147483649", kDefault},
        {"0x80000000", kDefault}, {"99999999999999999999", kDefault}, {"0x1FFFFFFFF", kDefault},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE("stored '" + row.stored + "'");
        const IniReader reader = ReaderFor("[MAIN]\nValue=" + row.stored + "\n");
        EXPECT_EQ(ReadIntegerSetting(reader, "MAIN", "Value", kDefault), row.result);
    }
}

// Both conversions say how many bytes their number took, as strtol's and strtod's end
// pointers do: what follows is what a reader drops.
TEST(NumberFromText, SaysHowManyBytesTheNumberTook)
{
    struct Row {
        std::string text;
        size_t integerUsed;  // meaningful only where the integer read has a number
        size_t floatUsed;
    };
    // clang-format off
    const Row rows[] = {
        {"16", 2, 2}, {" \t-7x", 4, 4}, {"+7", 2, 2}, {"0x1Fg", 4, 4}, {"0X1f", 4, 4},
        {"1.9", 1, 3}, {"1,2", 1, 1}, {"1.", 1, 2}, {"12abc", 2, 2}, {"1e5", 1, 3}, {"1e+", 1, 1},
        {".5", 0, 2}, {"inf", 0, 3}, {"-Infinity!", 0, 9}, {"infinit", 0, 3}, {"nan", 0, 3},
        {"nan(12_ab)x", 0, 10}, {"nan(", 0, 3}, {"0x1.8p3z", 3, 7}, {"0x", 0, 1}, {"0xg", 0, 1},
        {"abc", 0, 0}, {"", 0, 0}, {"-", 0, 0}, {".", 0, 0}, {"  ", 0, 0},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE("text '" + row.text + "'");
        size_t used = 99;
        if (IntegerFromText(row.text, &used)) {
            EXPECT_EQ(used, row.integerUsed) << "integer";
        }
        used = 99;
        FloatFromText(row.text, &used);
        EXPECT_EQ(used, row.floatUsed) << "float";
    }
}

TEST(ReadIntegerSetting, AbsentKeysAnswerTheDefaultThroughItsDecimalText)
{
    const IniReader reader = ReaderFor("[main]\nSkipIntro=0\n[MAIN]\nOther=5\n");
    for (const int32_t value : {1, 0, -1, 42, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(ReadIntegerSetting(reader, "MAIN", "SkipIntro", value), value);
        EXPECT_EQ(ReadIntegerSetting(reader, "Absent", "Other", value), value);
    }
}

TEST(ReadFloatSetting, StoredTextsAndTheirResults)
{
    struct Row {
        std::string stored;
        float result;
    };
    // clang-format off
    const Row rows[] = {
        {"1.25", 1.25f}, {"2", 2.0f}, {".5", 0.5f}, {"1e1", 10.0f}, {"1,5", 1.0f}, {"1.5x", 1.5f},
        {"abc", 0.0f}, {"", 0.0f}, {"-0.75", -0.75f}, {"+3", 3.0f}, {"1E-1", 0.1f},
        {"0.1", 0.1f}, {"16777217", 16777216.0f}, {"1e39", INFINITY}, {"0x1p3", 8.0f}, {"0X.8", 0.5f},
        {"inf", INFINITY}, {"-Infinity", -INFINITY}, {"1e", 1.0f}, {"e5", 0.0f},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE("stored '" + row.stored + "'");
        const IniReader reader = ReaderFor("[MAIN]\nFOVFactor=" + row.stored + "\n");
        EXPECT_EQ(ReadFloatSetting(reader, "MAIN", "FOVFactor", 7.0f), row.result);
    }
    const IniReader reader = ReaderFor("[MAIN]\nFOVFactor=nan\n");
    EXPECT_TRUE(std::isnan(ReadFloatSetting(reader, "MAIN", "FOVFactor", 7.0f)));
}

TEST(ReadFloatSetting, AbsentKeysAnswerTheDefaultAsItsSixDecimalTextGivesItBack)
{
    const IniReader reader = ReaderFor("[main]\nFOVFactor=2\n");
    struct Row {
        float defaultValue;
        float result;
    };
    // clang-format off
    const Row rows[] = {
        {1.0f, 1.0f}, {1.25f, 1.25f}, {-2.5f, -2.5f}, {1e-7f, 0.0f}, {0.1f, 0.1f},
        {1.0000001f, 1.0f}, {123456.789f, 123456.789f}, {3.0e38f, 3.0e38f},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.defaultValue);
        EXPECT_EQ(ReadFloatSetting(reader, "MAIN", "FOVFactor", row.defaultValue), row.result);
    }
}

// The C runtime's locale is process-wide: the host or another plug-in may set one whose
// decimal point is a comma. Restores the locale it found.
class CommaDecimalLocale {
public:
    CommaDecimalLocale()
    {
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved = current != nullptr ? current : "C";
        for (const char* name : {"German_Germany.1252", "de_DE.UTF-8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                active = true;
                break;
            }
        }
    }
    ~CommaDecimalLocale() { std::setlocale(LC_ALL, saved.c_str()); }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool active = false;

private:
    std::string saved;
};

TEST(ReadSettings, ReadTheCLocalesNumbersUnderACommaDecimalLocale)
{
    CommaDecimalLocale locale;
    if (!locale.active) {
        GTEST_SKIP() << "no comma-decimal locale on this system";
    }
    // The C library itself now writes and reads a comma.
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 0.5);
    ASSERT_STREQ(printed, "0,5");
    ASSERT_NE(std::strtod("0.9", nullptr), 0.9);

    struct FloatRow {
        std::string stored;
        float result;
    };
    const FloatRow floats[] = {
        {"0.9", 0.9f},     {"1.25", 1.25f}, {" -2.5e-1", -0.25f},
        {"0x1.8p1", 3.0f}, {"1,5", 1.0f},   {"inf", INFINITY},
    };
    for (const FloatRow& row : floats) {
        SCOPED_TRACE("stored '" + row.stored + "'");
        EXPECT_EQ(ReadFloatSetting(ReaderFor("[MAIN]\nFOVFactor=" + row.stored + "\n"), "MAIN",
                                   "FOVFactor", 7.0f),
                  row.result);
    }
    // Absent: the default through its six-decimal text, which keeps its '.'.
    const IniReader empty;
    const float defaults[][2] = {
        {1.0f, 1.0f}, {1.25f, 1.25f}, {0.9f, 0.9f}, {-2.5f, -2.5f}, {1e-7f, 0.0f}};
    for (const auto& [defaultValue, result] : defaults) {
        SCOPED_TRACE(testing::Message() << "default " << defaultValue);
        EXPECT_EQ(ReadFloatSetting(empty, "MAIN", "FOVFactor", defaultValue), result);
    }
    EXPECT_EQ(ReadIntegerSetting(ReaderFor("[MAIN]\nA=\t-7\nB=0x10\n"), "MAIN", "A", 1), -7);
    EXPECT_EQ(ReadIntegerSetting(ReaderFor("[MAIN]\nA=\t-7\nB=0x10\n"), "MAIN", "B", 1), 16);
}

std::string RandomText(std::mt19937& random, const std::string& alphabet, size_t longest)
{
    std::string text(random() % (longest + 1), '\0');
    for (char& byte : text) {
        byte = alphabet[random() % alphabet.size()];
    }
    return text;
}

TEST(IntegerFromText, AgreesWithStrtolApartFromTheTwoStatedDifferences)
{
    std::mt19937 random(4);
    const std::string alphabet = "0123456789abcdefABCDEFxX+- \t\n\v\f\r.gG";
    const std::string digits = "0123456789";
    int differences = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        switch (i % 4) {
            case 0:
                text = RandomText(random, alphabet, 8);
                break;
            case 1:
                text = "0x" + RandomText(random, alphabet, 10);
                break;
            case 2:
                text = RandomText(random, "+- ", 2) + RandomText(random, digits, 12);
                break;
            default:
                text = std::to_string(static_cast<int64_t>(random()) * (random() % 3) - INT32_MAX);
                break;
        }
        const std::optional<int32_t> model = StrtolModel(text);
        ASSERT_EQ(IntegerFromText(text), model) << "'" << text << "'";
        // The two differences show up among the generated texts.
        const long plain = std::strtol(text.c_str(), nullptr, text.starts_with("0x") ? 16 : 10);
        if (!model && plain != 0) {
            ++differences;
        }
    }
    EXPECT_GT(differences, 0);
}

// atof by the C standard's grammar, built on std::from_chars rather than on the strtod the
// code under test calls: leading C-locale whitespace, a sign, then the longest decimal,
// hexadecimal ("0x", hex digits, optional binary exponent), infinity or NaN prefix; 0 when
// none. Empty when the value lies outside double's range (from_chars reports no value then).
std::optional<double> ReferenceAtof(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && std::strchr(" \t\n\v\f\r", text[at]) != nullptr &&
           text[at] != '\0') {
        ++at;
    }
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        ++at;
    }
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    const bool hex = last - first >= 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X');
    double value = 0;
    const char* digits = hex ? first + 2 : first;
    std::from_chars_result read{digits, std::errc::invalid_argument};
    if (digits == last || (*digits != '-' && *digits != '+')) {  // from_chars would take a '-'
        read = std::from_chars(digits, last, value,
                               hex ? std::chars_format::hex : std::chars_format::general);
    }
    if (read.ec == std::errc::result_out_of_range) {
        return std::nullopt;
    }
    if (read.ec != std::errc()) {
        // "0x" with no hex digit after it is the number "0"; anything else is no number at all,
        // which converts to +0 whatever sign stood in front.
        return hex ? (negative ? -0.0 : 0.0) : 0.0;
    }
    return negative ? -value : value;
}

TEST(ReadFloatSetting, AgreesWithTheCStandardsAtofOverGeneratedStoredTexts)
{
    std::mt19937 random(7);
    const std::string alphabet = "0123456789..eE+-xXpPabcfinINF, ";
    int compared = 0;
    for (int i = 0; i < 50000; ++i) {
        const std::string stored = RandomText(random, alphabet, 12);
        const IniReader reader = ReaderFor("[MAIN]\nFOVFactor=" + stored + "\n");
        const std::optional<double> reference =
            ReferenceAtof(reader.ReadString("MAIN", "FOVFactor", ""));
        if (!reference) {
            continue;
        }
        ++compared;
        const float expected = static_cast<float>(*reference);
        const float result = ReadFloatSetting(reader, "MAIN", "FOVFactor", 7.0f);
        // Equal values: the C standard leaves the sign of "no number"'s zero open (mingw
        // gives -0 after a '-', glibc +0), and a NaN equals no value.
        ASSERT_TRUE(result == expected || (std::isnan(expected) && std::isnan(result)))
            << "'" << stored << "': " << result << " vs " << expected;
    }
    EXPECT_GT(compared, 45000);
}

}  // namespace
}  // namespace aa
