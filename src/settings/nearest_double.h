// The double nearest to a number written as a run of digits times a power of the radix, found
// with exact integer arithmetic: rounded to nearest, ties to even, to the subnormals below
// the normal range and to infinity above it, as a correctly rounding strtod does. The number
// readers hand their digits here, so that no conversion depends on the C library's locale.
#pragma once

#include <cstdint>
#include <string_view>

namespace aa {

// digits (decimal, any length, leading and trailing zeros allowed) × 10^powerOfTen.
double NearestDoubleOfDecimal(std::string_view digits, int64_t powerOfTen);

// digits (hexadecimal, either case, any length) × 2^powerOfTwo.
double NearestDoubleOfHex(std::string_view digits, int64_t powerOfTwo);

}  // namespace aa
