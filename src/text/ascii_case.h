// ASCII case folding, the only folding that file names, DLL names, settings keys and number
// words get here: A-Z and a-z, never another letter, in any character type (char for file
// and settings text, char16_t for the loader's wide file names). Header-only and free of the
// C runtime and of the locale, so the loader uses it too. Platform-neutral.
#pragma once

#include <cstddef>

namespace aa {

template <class Char>
constexpr Char AsciiLower(Char c)
{
    return c >= Char('A') && c <= Char('Z') ? Char(c - Char('A') + Char('a')) : c;
}

template <class Char>
constexpr Char AsciiUpper(Char c)
{
    return c >= Char('a') && c <= Char('z') ? Char(c - Char('a') + Char('A')) : c;
}

// A copy of `text` (a string of any character type) with A-Z folded to a-z.
template <class String>
String AsciiLowered(String text)
{
    for (auto& c : text) {
        c = AsciiLower(c);
    }
    return text;
}

// True when the `length` characters at `a` equal those at `b`, ASCII case aside.
template <class Char>
constexpr bool EqualIgnoringAsciiCase(const Char* a, const Char* b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace aa
