// libFuzzer target: any bytes as a stored setting, read as an integer and as a float; the
// integer read must agree with strtol apart from its two stated differences, the number under
// the float read with strtod bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "settings/c_number_text.h"
#include "support/fuzz_require.h"
#include "settings/setting_value.h"
#include "support/strtol_model.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The conversion sees the text up to its first NUL, as the C library does, and takes as
    // many bytes as strtol and strtod do.
    size_t integerUsed = 0, modelUsed = 0;
    const std::optional<int32_t> integerRead = aa::IntegerFromText(text.c_str(), &integerUsed);
    AA_FUZZ_REQUIRE(integerRead == aa::test::StrtolModel(text.c_str(), &modelUsed));
    AA_FUZZ_REQUIRE(!integerRead || integerUsed == modelUsed);
    size_t floatUsed = 0;
    aa::FloatFromText(text, &floatUsed);
    char* floatEnd = nullptr;
    const double model = std::strtod(text.c_str(), &floatEnd);
    AA_FUZZ_REQUIRE(floatUsed == static_cast<size_t>(floatEnd - text.c_str()));
    // The double under the float, bit for bit (any NaN is a NaN).
    const double exact = aa::CLocaleAtof(text);
    AA_FUZZ_REQUIRE(std::memcmp(&exact, &model, sizeof exact) == 0 ||
                    (exact != exact && model != model));

    aa::IniReader reader;
    reader.Parse("[MAIN]\nValue=" + text);
    const int32_t integer = aa::ReadIntegerSetting(reader, "MAIN", "Value", -77);
    const std::string stored = reader.ReadString("MAIN", "Value", "");
    AA_FUZZ_REQUIRE(integer == aa::IntegerFromText(stored).value_or(-77));
    const float number = aa::ReadFloatSetting(reader, "MAIN", "Value", 7.5f);
    const float expected = static_cast<float>(std::atof(stored.c_str()));
    AA_FUZZ_REQUIRE(number == expected || (number != number && expected != expected));
    AA_FUZZ_REQUIRE(aa::ReadFloatSetting(reader, "MAIN", "\nAbsent", 7.5f) ==
                    7.5f);  // no key holds a line feed
    return 0;
}
