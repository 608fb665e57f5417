// ASCII folding touches A-Z and a-z only: the neighbours of both ranges, digits, and bytes and
// code units beyond ASCII (an É, a Cyrillic letter) stay as they are.
#include "text/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace aa {
namespace {

TEST(AsciiCase, FoldsOnlyTheTwentySixLetters)
{
    const struct {
        char16_t in, lower, upper;
    } cases[] = {
        {u'A', u'a', u'A'},
        {u'Z', u'z', u'Z'},
        {u'a', u'a', u'A'},
        {u'z', u'z', u'Z'},
        {u'@', u'@', u'@'},
        {u'[', u'[', u'['},
        {u'`', u'`', u'`'},
        {u'{', u'{', u'{'},
        {u'5', u'5', u'5'},
        {u'.', u'.', u'.'},
        {u'\u00C9', u'\u00C9', u'\u00C9'},
        {u'\u00E9', u'\u00E9', u'\u00E9'},
        {u'\u0418', u'\u0418', u'\u0418'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsciiLower(c.in), c.lower) << "lower of U+" << std::hex << int(c.in);
        EXPECT_EQ(AsciiUpper(c.in), c.upper) << "upper of U+" << std::hex << int(c.in);
        if (c.in < 0x80) {
            const char narrow = static_cast<char>(c.in);
            EXPECT_EQ(AsciiLower(narrow), static_cast<char>(c.lower)) << "char " << narrow;
            EXPECT_EQ(AsciiUpper(narrow), static_cast<char>(c.upper)) << "char " << narrow;
        }
    }
    // A UTF-8 byte of a non-ASCII letter (0xC3 of É) is left alone in a signed char too.
    EXPECT_EQ(AsciiLower(static_cast<char>(0xC3)), static_cast<char>(0xC3));
    EXPECT_EQ(AsciiUpper(static_cast<char>(0xE9)), static_cast<char>(0xE9));
}

TEST(AsciiCase, ComparesIgnoringCaseOnly)
{
    EXPECT_TRUE(EqualIgnoringAsciiCase("DInput8.DLL", "dinput8.dll", 11));
    EXPECT_FALSE(EqualIgnoringAsciiCase("dinput8.dll", "dinput9.dll", 11));
    EXPECT_FALSE(EqualIgnoringAsciiCase("a[", "A{", 2));  // '[' and '{' differ by 0x20 too
    EXPECT_TRUE(EqualIgnoringAsciiCase(u"Sk\u00C9", u"sK\u00C9", 3));
    EXPECT_FALSE(EqualIgnoringAsciiCase(u"\u00C9", u"\u00E9", 1));
    EXPECT_EQ(AsciiLowered(std::string("DInput8.DLL \xC3\x89")), "dinput8.dll \xC3\x89");
}

}  // namespace
}  // namespace aa
