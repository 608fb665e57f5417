// Numbers read and written in the "C" locale's grammar whatever locale the process runs in:
// the C runtime's locale is process-wide, and a host or another plug-in may set one whose
// decimal point is a comma.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace aa {

// isspace in the "C" locale: 09 to 0D and 20.
bool IsCSpace(char byte);

// Moves `at` past C-locale whitespace and then an optional '+' or '-'; true when it was '-'.
bool SkipSpaceAndSign(std::string_view text, size_t& at);

// The value of a digit in base 10 or 16 (0-9, a-f, A-F), or -1 for any other byte.
int CDigitValue(char byte, int base);

// The C standard's atof: C-locale whitespace, an optional sign, then the longest decimal
// ("1.5e3"), hexadecimal ("0x1.8p3"), infinity ("inf", "infinity") or NaN ("nan") prefix,
// case-insensitive; 0 when no number stands in front. Correctly rounded (to nearest, ties to
// even, as glibc's and mingw-w64's strtod round), with '.' as the only decimal point. Reading
// ends at the first NUL. `used`, where given, is set to the bytes the number takes, whitespace
// and sign included, as strtod's end pointer tells them: 0 when no number stands in front.
double CLocaleAtof(std::string_view text, size_t* used = nullptr);

// The value widened to double as "%f" prints it in the "C" locale: a '-' for a negative
// value (also one that rounds to zero), the integer digits, '.', six decimals rounded to
// nearest with ties to even; "inf", "-inf", "nan" and "-nan" for the special values.
std::string CLocaleSixDecimals(float value);

}  // namespace aa
