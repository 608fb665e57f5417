// libFuzzer target: any bytes as a run of decimal or hexadecimal digits and a power, converted
// exactly and by the C library's strtod (glibc, correctly rounded), which must agree bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/nearest_double.h"
#include "support/fuzz_require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    // First byte: the radix (its low bit) and how many leading digits are zeros (the rest);
    // then the power, and one digit per byte.
    const bool hex = (data[0] & 1) != 0;
    const size_t zeros = data[0] >> 1;
    const int64_t power = static_cast<int16_t>(data[1] | data[2] << 8) / (hex ? 8 : 32);
    std::string digits(zeros, '0');
    for (size_t i = 3; i < size; ++i) {
        digits += "0123456789abcdef"[data[i] % (hex ? 16 : 10)];
    }
    const double result =
        hex ? aa::NearestDoubleOfHex(digits, power) : aa::NearestDoubleOfDecimal(digits, power);
    const std::string text = (hex ? "0x" : "") + (digits.empty() ? std::string("0") : digits) +
                             (hex ? "p" : "e") + std::to_string(power);
    const double model = std::strtod(text.c_str(), nullptr);
    AA_FUZZ_REQUIRE(std::memcmp(&result, &model, sizeof result) == 0);
    return 0;
}
