// Test support: a single-precision value as the reference tables print it.
#pragma once

#include <cstdio>
#include <string>

namespace aa::test {

// The value with `digits` significant digits, shortest form ("%.*g").
inline std::string SignificantDigits(float value, int digits)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    return text;
}

}  // namespace aa::test
