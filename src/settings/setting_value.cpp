#include "settings/setting_value.h"

#include "settings/c_number_text.h"

namespace aa {
namespace {

constexpr uint32_t kLargestInteger = 0x7FFFFFFF;

// The number formed by the run of digits at the start of the text, if it has any digit and
// stays within `limit`.
std::optional<uint32_t> DigitRun(std::string_view text, int base, uint32_t limit)
{
    uint64_t value = 0;
    size_t digits = 0;
    for (; digits < text.size(); ++digits) {
        const int digit = CDigitValue(text[digits], base);
        if (digit < 0) {
            break;
        }
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > limit) {
            return std::nullopt;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

std::optional<int32_t> IntegerFromText(std::string_view text)
{
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::optional<uint32_t> value = DigitRun(text.substr(2), 16, kLargestInteger);
        if (!value) {
            return std::nullopt;
        }
        return static_cast<int32_t>(*value);
    }
    size_t at = 0;
    const bool negative = SkipSpaceAndSign(text, at);
    const std::optional<uint32_t> magnitude =
        DigitRun(text.substr(at), 10, kLargestInteger + (negative ? 1u : 0u));
    if (!magnitude) {
        return std::nullopt;
    }
    // Two's complement negation in unsigned arithmetic, so that 2^31 becomes INT32_MIN.
    return static_cast<int32_t>(negative ? 0u - *magnitude : *magnitude);
}

float FloatFromText(std::string_view text)
{
    return static_cast<float>(CLocaleAtof(text));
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
