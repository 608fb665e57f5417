// Typed reads of settings: a value's text converted to a 32-bit integer or a float, with the
// caller's default standing in for whatever is absent or (for integers) not a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/ini_reader.h"

namespace aa {

// "0x"/"0X" as the first two bytes: the run of hexadecimal digits after them, at most
// 0x7FFFFFFF. Otherwise C-locale whitespace, an optional sign and the run of decimal digits
// (a leading zero is not octal), within the 32-bit signed range. What follows the digits is
// ignored. Empty when no digit is found or the number is out of range. `used`, where given,
// is set to the bytes the number takes when there is one ("0x" and the digits; or whitespace,
// sign and digits), as strtol's end pointer tells them.
std::optional<int32_t> IntegerFromText(std::string_view text, size_t* used = nullptr);

// The C standard's atof of the text in the "C" locale's grammar, whatever the process's
// locale (decimal, hexadecimal, infinity and NaN forms; 0 when no number stands in front),
// rounded to the nearest float. `used`, where given, is set to the bytes the number takes
// (0 when there is none), so that what follows it can be told.
float FloatFromText(std::string_view text, size_t* used = nullptr);

// Looks the key up with the default's decimal text and converts what comes back; the
// default answers a failed conversion and any error raised on the way.
int32_t ReadIntegerSetting(const IniReader& reader, const char* section, const char* key,
                           int32_t defaultValue);

// Looks the key up with the default's "%f" text (in the "C" locale) and converts what comes
// back; the default answers any error raised on the way.
float ReadFloatSetting(const IniReader& reader, const char* section, const char* key,
                       float defaultValue);

}  // namespace aa
