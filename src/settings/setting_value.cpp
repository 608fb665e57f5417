/*
 * Turns stored setting text into integers and floats. Integer text goes through DigitRun, which
 * checks the range while it scans; float text is left to the C-locale helpers. The two Read
 * functions pass the default to the lookup as text, so an absent key takes the same conversion
 * path as a stored value.
 */
#include "settings/setting_value.h"

#include "settings/c_number_text.h"

namespace aa {
namespace {

constexpr uint32_t kLargestInteger = 0x7FFFFFFF;

// The number formed by the run of digits at the start of the text, if it has any digit and
// stays within `limit`; `used` is set to the run's length.
std::optional<uint32_t> DigitRun(std::string_view text, int base, uint32_t limit, size_t& used)
{
    uint64_t value = 0;
    bool tooLarge = false;
    for (used = 0; used < text.size(); ++used) {
        const int digit = CDigitValue(text[used], base);
        if (digit < 0) {
            break;
        }
        // Once the limit is passed the arithmetic stops, so the 64-bit value cannot wrap, but the
        // scan goes on so that `used` covers the whole run.
        if (!tooLarge) {
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
            tooLarge = value > limit;
        }
    }
    if (used == 0 || tooLarge) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<int32_t> IntegerFromText(std::string_view text, size_t* used)
{
    size_t digits = 0;
    // Only a prefix at the very start counts: "-0x10" takes the decimal path and reads 0, stopping
    // at the 'x'.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::optional<uint32_t> value = DigitRun(text.substr(2), 16, kLargestInteger, digits);
        if (used != nullptr) {
            *used = 2 + digits;
        }
        if (!value) {
            return std::nullopt;
        }
        return static_cast<int32_t>(*value);
    }
    size_t at = 0;
    const bool negative = SkipSpaceAndSign(text, at);
    const std::optional<uint32_t> magnitude =
        DigitRun(text.substr(at), 10, kLargestInteger + (negative ? 1u : 0u), digits);
    if (used != nullptr) {
        *used = at + digits;
    }
    if (!magnitude) {
        return std::nullopt;
    }
    // Two's complement negation in unsigned arithmetic, so that 2^31 becomes INT32_MIN.
    return static_cast<int32_t>(negative ? 0u - *magnitude : *magnitude);
}

float FloatFromText(std::string_view text, size_t* used)
{
    return static_cast<float>(CLocaleAtof(text, used));
}

int32_t ReadIntegerSetting(const IniReader& reader, const char* section, const char* key,
                           int32_t defaultValue)
{
    try {
        const std::string text = reader.ReadString(section, key, std::to_string(defaultValue));
        return IntegerFromText(text).value_or(defaultValue);
    } catch (...) {
        return defaultValue;
    }
}

// Unlike the integer read, text that is not a number gives 0 here, not the default.
float ReadFloatSetting(const IniReader& reader, const char* section, const char* key,
                       float defaultValue)
{
    try {
        return FloatFromText(reader.ReadString(section, key, CLocaleSixDecimals(defaultValue)));
    } catch (...) {
        return defaultValue;
    }
}

}  // namespace aa
