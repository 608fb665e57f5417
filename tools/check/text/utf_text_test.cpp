/*
 * Runs tables of UTF-8 and UTF-16 texts through the converter and compares the results as
 * hexadecimal text, so a failure shows the exact units. Well-formed UTF-8 must also come back to
 * the same bytes, and ill-formed input must give an exact number of U+FFFD. On Windows both tables
 * go through the system's functions too, so a case added to either must hold for both.
 */
#include "tools/check/text/utf_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace aa::check {
namespace {

std::string Units(std::u16string_view text)
{
    std::string out;
    for (const char16_t unit : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X ", unsigned{unit});
        out += hex;
    }
    return out;
}

// The cast to unsigned char comes first: where char is signed, 0xC3 would otherwise widen to
// FFFFFFC3. "C3 " and the final zero just fill the four places.
std::string Bytes(std::string_view text)
{
    std::string out;
    for (const char byte : text) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", unsigned{static_cast<unsigned char>(byte)});
        out += hex;
    }
    return out;
}

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;  // what the bytes decode to
    // False wherever U+FFFD stands for bytes that were lost: it would come back as EF BF BD.
    bool wellFormed;       // the UTF-16 converts back to the same bytes
};

// The number of U+FFFD matters. E2 82 before 'z' is one start cut short, so it gives one; in ED A0
// 80 the first two bytes go together and 80 stands alone, so it gives two. "\xFF" is a string of
// its own because a following 'a' would be read as part of the hexadecimal escape.
const Utf8Case kUtf8Cases[] = {
    {"empty", "", u"", true},
    {"ASCII", "Game.exe", u"Game.exe", true},
    {"two bytes", "Caf\xC3\xA9", u"Caf\u00E9", true},
    {"three bytes", "\xE2\x82\xAC 5", u"\u20AC 5", true},
    {"four bytes: a surrogate pair", "\xF0\x9F\x98\x80!", u"\U0001F600!", true},
    {"the last character", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
    {"a lone continuation byte", "a\x80z", u"a\uFFFDz", false},
    {"a lead byte at the end", "a\xC3", u"a\uFFFD", false},
    {"three bytes cut after two", "\xE2\x82z", u"\uFFFDz", false},
    {"four bytes cut after three", "\xF0\x9F\x98", u"\uFFFD", false},
    {"an overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD", false},
    {"an overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD", false},
    {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD", false},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD", false},
    {"an overlong four-byte form", "\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD", false},
    {"a byte that never begins a character", std::string("\xFF") + "a", u"\uFFFDa", false},
    {"a lead byte beyond U+10FFFF", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
    {"a five-byte lead", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", false},
    {"an overlong two-byte lead", "\xC1\xBF", u"\uFFFD\uFFFD", false},
};

TEST(UtfText, Utf8ToUtf16AndBack)
{
    for (const Utf8Case& c : kUtf8Cases) {
        const std::u16string utf16 = Utf16FromUtf8(c.utf8);
        EXPECT_EQ(Units(utf16), Units(c.utf16)) << c.name;
        if (c.wellFormed) {
            EXPECT_EQ(Bytes(Utf8FromUtf16(utf16)), Bytes(c.utf8)) << c.name;
        }
        // Where wchar_t has 32 bits this takes other branches of the converter, so the wide way is
        // held to the UTF-16 one, for ill-formed input too.
        const std::wstring wide = WideFromUtf8(c.utf8);
        EXPECT_EQ(Bytes(Utf8FromWide(wide)), Bytes(Utf8FromUtf16(utf16))) << c.name << ": wide";
    }
}

struct Utf16Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
};

// D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600. In the last case the first high surrogate
// is replaced alone, and the second must still pair with the low one.
const Utf16Case kUtf16Cases[] = {
    {"a pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
    {"a high surrogate at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
    {"a lone low surrogate", u"\xDE00z", "\xEF\xBF\xBDz"},
    {"a high surrogate before another character", u"\xD83Dz", "\xEF\xBF\xBDz"},
    {"two high surrogates, then a low one", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
};

TEST(UtfText, IllFormedUtf16GivesTheReplacementCharacter)
{
    for (const Utf16Case& c : kUtf16Cases) {
        EXPECT_EQ(Bytes(Utf8FromUtf16(c.utf16)), Bytes(c.utf8)) << c.name;
    }
}

#ifdef _WIN32
// The system's own conversions (kernel32's, no flags) give the same text for every case: the
// cases above are what they give under Wine.
TEST(UtfText, AgreesWithTheSystemsConversions)
{
    for (const Utf8Case& c : kUtf8Cases) {
        // The first call only measures. The size is given, so the length counts no final zero; the
        // empty case gives 0 and an empty string.
        const int length = MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(),
                                               static_cast<int>(c.utf8.size()), nullptr, 0);
        std::wstring system(static_cast<size_t>(length > 0 ? length : 0), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(), static_cast<int>(c.utf8.size()),
                            system.data(), length);
        const std::wstring ours = WideFromUtf8(c.utf8);
        // wchar_t has 16 bits here, so its text can be viewed as UTF-16 units.
        EXPECT_EQ(Units({reinterpret_cast<const char16_t*>(ours.data()), ours.size()}),
                  Units({reinterpret_cast<const char16_t*>(system.data()), system.size()}))
            << c.name << ": UTF-8 to UTF-16";
    }
    for (const Utf16Case& c : kUtf16Cases) {
        // Copied unit by unit, so unpaired surrogates reach both conversions unchanged.
        const std::wstring wide(c.utf16.begin(), c.utf16.end());
        // For CP_UTF8 the last two arguments, the default character and its flag, must be null.
        const int length = WideCharToMultiByte(
            CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
        std::string system(static_cast<size_t>(length > 0 ? length : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), system.data(),
                            length, nullptr, nullptr);
        EXPECT_EQ(Bytes(Utf8FromWide(wide)), Bytes(system)) << c.name << ": UTF-16 to UTF-8";
    }
}
#endif

}  // namespace
}  // namespace aa::check
