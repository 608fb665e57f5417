/*
 * Checks FileText as a mapping from a file's raw bytes to the text the parser is given. One table
 * covers byte text, the other UTF-16 behind its little-endian mark, and both run through the same
 * comparing loop. In the second table the results begin with EF BB BF, since the mark survives
 * conversion in its UTF-8 form and is left for the parser to trim.
 */
#include "settings/file_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/utf16_bytes.h"

namespace aa {
namespace {

using test::Utf16LeBytes;

struct Row {
    const char* name;
    // Rows with NUL bytes must pass an explicit length, or the literal would end at its first NUL.
    std::string bytes;
    std::string text;
};

void ExpectTexts(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        // Puts the row's name in a failure message, as all rows share one EXPECT_EQ.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FileText(row.bytes), row.text);
    }
}

TEST(FileText, ReadsBytesAsATextModeReadGivesThem)
{
    // The Ctrl-Z literal is split because a hex escape takes every hex digit after it: unsplit,
    // the F of "F=1" would join \x1A.
    const std::vector<Row> rows = {
        {"plain lines", "[MAIN]\nK=v\n", "[MAIN]\nK=v\n"},
        {"CR LF becomes LF", "[MAIN]\r\nK=v\r\n", "[MAIN]\nK=v\n"},
        {"a lone CR stays", "K=a\rb\n", "K=a\rb\n"},
        {"CR CR LF keeps the first CR", "K=v\r\r\n", "K=v\r\n"},
        {"a CR at the end stays", "K=v\r", "K=v\r"},
        {"Ctrl-Z ends the text",
         "[MAIN]\nK=v\n\x1A"
         "F=1\n",
         "[MAIN]\nK=v\n"},
        {"Ctrl-Z first leaves nothing", "\x1A[MAIN]\n", ""},
        {"a UTF-8 mark stays for the parser", "\xEF\xBB\xBF[MAIN]\n", "\xEF\xBB\xBF[MAIN]\n"},
        {"bytes of 80 and above stay", "K=\xE9\xFF\n", "K=\xE9\xFF\n"},
        {"a lone FF is no mark", "\xFF", "\xFF"},
        {"big-endian UTF-16 is left as it stands", std::string("\xFE\xFF\0K", 4),
         std::string("\xFE\xFF\0K", 4)},
        {"empty", "", ""},
    };
    ExpectTexts(rows);
}

TEST(FileText, Utf16LittleEndianWithItsMarkReadsAsTheSameTextInUtf8)
{
    const std::vector<Row> rows = {
        {"settings lines", Utf16LeBytes(u"\uFEFF[MAIN]\r\nSkipIntro=0\r\nFOVFactor=1.25\r\n"),
         "\xEF\xBB\xBF[MAIN]\nSkipIntro=0\nFOVFactor=1.25\n"},
        {"the mark alone", Utf16LeBytes(u"\uFEFF"), "\xEF\xBB\xBF"},
        {"two and three bytes of UTF-8", Utf16LeBytes(u"\uFEFFK=\u00E9\u20AC"),
         "\xEF\xBB\xBFK=\xC3\xA9\xE2\x82\xAC"},
        {"a surrogate pair is one code point", Utf16LeBytes(u"\uFEFF\U0001F600"),
         "\xEF\xBB\xBF\xF0\x9F\x98\x80"},
        {"an unpaired high surrogate",
         Utf16LeBytes(std::u16string(u"\uFEFFa") + char16_t(0xD83D) + u"b"),
         "\xEF\xBB\xBF"
         "a\xEF\xBF\xBD"
         "b"},
        {"a high surrogate at the end", Utf16LeBytes(std::u16string(u"\uFEFFa") + char16_t(0xD83D)),
         "\xEF\xBB\xBF"
         "a\xEF\xBF\xBD"},
        {"an unpaired low surrogate",
         Utf16LeBytes(std::u16string(u"\uFEFF") + char16_t(0xDE00) + u"a"),
         "\xEF\xBB\xBF\xEF\xBF\xBD"
         "a"},
        {"an odd last byte is dropped", Utf16LeBytes(u"\uFEFFK=1") + "\x32", "\xEF\xBB\xBFK=1"},
        {"NUL characters stay", Utf16LeBytes(std::u16string(u"\uFEFFa\0b", 4)),
         std::string("\xEF\xBB\xBF"
                     "a\0b",
                     6)},
        {"Ctrl-Z ends the text", Utf16LeBytes(u"\uFEFFK=1\n\u001AF=2\n"), "\xEF\xBB\xBFK=1\n"},
        {"a 1A byte inside a character does not", Utf16LeBytes(u"\uFEFFK=\u041A\n"),
         "\xEF\xBB\xBFK=\xD0\x9A\n"},
    };
    ExpectTexts(rows);
}

}  // namespace
}  // namespace aa
