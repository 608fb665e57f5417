/*
 * Tests the settings parser from text to store, then the line visitor, lookups, Trim and loading
 * from real files. Most cases are table rows that go through ParseText and compare the whole
 * section map, so an extra key or section fails a row just as a missing one does. The visitor test
 * checks line numbers and columns, which the store does not keep. The file tests write their
 * inputs through a fixture that deletes them afterwards.
 */
#include "settings/ini_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/utf16_bytes.h"

namespace aa {
namespace {

using Sections = IniReader::SectionMap;

// Parses with a new reader on each call, so no row sees what another stored. The map is returned
// as a copy because the reader ends with the call. `parsed`, where given, receives Parse's own
// answer, which an empty map alone cannot tell.
Sections ParseText(const std::string& text, bool* parsed = nullptr)
{
    IniReader reader;
    const bool result = reader.Parse(text);
    if (parsed != nullptr) {
        *parsed = result;
    }
    return reader.Sections();
}

// The reference line table, one file, read top to bottom.
TEST(IniReaderParse, ReferenceLinesGiveTheReferenceStore)
{
    // SkipIntro stands before any header and so lands in the section named "", which "[]" opens
    // again for Empty=yes. "//Size=3" has no space before its slashes and is therefore a key.
    // "[MAIN] more" does not end in ']', so it is a key without a value, stored in the MAIN
    // section that is current at that point. The second FOVFactor finds the key taken and changes
    // nothing.
    const std::string file =
        "SkipIntro=0\n"
        "[MAIN]\n"
        "SkipIntro = 0\n"
        "FOVFactor=1.25 ; wider\n"
        "FOVFactor=1.5\n"
        "Size=2 // two // three\n"
        "Dir=C:/games//x\n"
        "//Size=3\n"
        "Flag\n"
        "=7\n"
        "A=B=C\n"
        "[MAIN] more\n"
        "; note\n"
        "[ Other ]\n"
        "[MAIN]\n"
        "Late=1\n"
        "[]\n"
        "Empty=yes";
    // Starts as the opposite of the expected answer, so the check below shows that Parse's result
    // was written.
    bool parsed = false;
    // clang-format off
    const Sections expected = {
        {"", {{"SkipIntro", "0"}, {"Empty", "yes"}}},
        {"MAIN",
         {{"SkipIntro", "0"}, {"FOVFactor", "1.25"}, {"Size", "2 // two"}, {"Dir", "C:/games//x"},
          {"//Size", "3"}, {"Flag", ""}, {"", "7"}, {"A", "B=C"}, {"[MAIN] more", ""}, {"Late", "1"}}},
        {"Other", {}},
    };
    // clang-format on
    EXPECT_EQ(ParseText(file, &parsed), expected);
    EXPECT_TRUE(parsed);
}

// One small file per rule: text in, store out.
TEST(IniReaderParse, LineRules)
{
    struct Row {
        const char* name;
        std::string text;
        Sections store;
    };
    // Several rows pin the order of the steps. Comments are cut before trimming, so " //K=1"
    // matches at its leading space and leaves nothing, while a tab before the slashes does not
    // match. Marks are stripped before whitespace and not looked for again, so in "
    // \xEF\xBB\xBF[S]" the mark stays, the line no longer starts with '[' and it becomes a key. A
    // value is trimmed on its own, which is why a mark straight after '=' goes too.
    const Row rows[] = {
        {"semicolon inside a value", "[S]\nKey=a;b\n", {{"S", {{"Key", "a"}}}}},
        {"only the last ' //' starts a comment",
         "[S]\nK=a // b // c\n",
         {{"S", {{"K", "a // b"}}}}},
        {"slashes after another byte stay", "[S]\nK=a//b\n", {{"S", {{"K", "a//b"}}}}},
        {"indented // is a comment", "[S]\n //K=1\n", {{"S", {}}}},
        {"tab-indented // is not", "[S]\n\t//K=1\n", {{"S", {{"//K", "1"}}}}},
        {"spaces and a comment", "[S]\n   ; x\n \t \nK=v\n", {{"S", {{"K", "v"}}}}},
        {"inner spaces stay", "[S]\nName = a  b\n", {{"S", {{"Name", "a  b"}}}}},
        {"header with a comment", "[S] ; c\nK=v\n", {{"S", {{"K", "v"}}}}},
        {"header with a slash comment", "[S] // c\nK=v\n", {{"S", {{"K", "v"}}}}},
        {"header names are trimmed", "[ S\t]\nK=v\n", {{"S", {{"K", "v"}}}}},
        {"[ MAIN ] continues [MAIN]",
         "[MAIN]\nA=1\n[ MAIN ]\nA=2\nB=3\n",
         {{"MAIN", {{"A", "1"}, {"B", "3"}}}}},
        {"names are case-sensitive",
         "[MAIN]\nA=1\n[Main]\nA=2\n",
         {{"MAIN", {{"A", "1"}}}, {"Main", {{"A", "2"}}}}},
        {"keys are case-sensitive", "[S]\nk=1\nK=2\n", {{"S", {{"k", "1"}, {"K", "2"}}}}},
        {"a header alone is an empty section", "[Lonely]\n", {{"Lonely", {}}}},
        {"a lone '[' is a key", "[\n", {{"", {{"[", ""}}}}},
        {"key trimmed right, value left", "  K \t=\t v w \n", {{"", {{"K", "v w"}}}}},
        {"no final line feed", "[S]\nK=v", {{"S", {{"K", "v"}}}}},
        {"CR LF endings", "[S]\r\nK=v\r\nF\r\n", {{"S", {{"K", "v"}, {"F", ""}}}}},
        {"byte-order mark before a header", "\xEF\xBB\xBF[S]\nK=v\n", {{"S", {{"K", "v"}}}}},
        {"byte-order mark before a comment", "\xEF\xBB\xBF; c\n[S]\nK=v\n", {{"S", {{"K", "v"}}}}},
        {"byte-order mark before a key", "\xEF\xBB\xBFK=v\n", {{"", {{"K", "v"}}}}},
        {"whitespace before a byte-order mark keeps it",
         " \xEF\xBB\xBF[S]\n",
         {{"", {{"\xEF\xBB\xBF[S]", ""}}}}},
        {"repeated byte-order marks all go", "\xEF\xBB\xBF\xEF\xBB\xBFK=v\n", {{"", {{"K", "v"}}}}},
        {"byte-order mark at a value's start goes", "K=\xEF\xBB\xBF v\n", {{"", {{"K", "v"}}}}},
        {"bytes of 80 and above are no whitespace", "K=\xA0v\xA0\n", {{"", {{"K", "\xA0v\xA0"}}}}},
        {"vertical tab and form feed are", "\v\fK=v\f\v\n", {{"", {{"K", "v"}}}}},
        {"NUL bytes are ordinary bytes",
         std::string("K=a\0b\n", 6),
         {{"", {{"K", std::string("a\0b", 3)}}}}},
        {"lines of nothing", "\n\n;\n \n", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ParseText(row.text), row.store);
    }
}

// A pair of double quotes around the whole value is removed; every other quote stays.
TEST(IniReaderParse, AQuotedValueIsTheTextInsideTheQuotes)
{
    // Quotes are looked at last, after the comment and the outer blanks are gone: K = "0" ; c is
    // first cut to K = "0", and only then does the value lose its pair. In "a;b" the cut at the
    // semicolon takes the closing quote with it, so the opening one has no partner and stays. A
    // lone quote is shorter than the two characters a pair needs.
    struct Row {
        const char* name;
        std::string text;
        Sections store;
    };
    // clang-format off
    const Row rows[] = {
        {"quoted numbers", "[S]\nF=\"1.2\"\nI=\"0\"\n", {{"S", {{"F", "1.2"}, {"I", "0"}}}}},
        {"after the blanks, before a comment", "[S]\nK = \"0\" ; c\n", {{"S", {{"K", "0"}}}}},
        {"blanks inside stay", "K=\" a b \"\n", {{"", {{"K", " a b "}}}}},
        {"an empty pair is an empty value", "K=\"\"\n", {{"", {{"K", ""}}}}},
        {"a lone quote stays", "K=\"\n", {{"", {{"K", "\""}}}}},
        {"quotes inside the value stay", "K=\"1\".5\nL=1\"2\"\n", {{"", {{"K", "\"1\".5"}, {"L", "1\"2\""}}}}},
        {"only the outer pair goes", "K=\"\"1\"\"\n", {{"", {{"K", "\"1\""}}}}},
        {"single quotes stay", "K='1'\n", {{"", {{"K", "'1'"}}}}},
        {"a semicolon still cuts inside quotes", "K=\"a;b\"\n", {{"", {{"K", "\"a"}}}}},
        {"keys keep their quotes", "\"K\"=1\n\"L\"\n", {{"", {{"\"K\"", "1"}, {"\"L\"", ""}}}}},
        {"headers keep theirs", "[\"S\"]\nK=1\n", {{"\"S\"", {{"K", "1"}}}}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ParseText(row.text), row.store);
    }
}

// The visitor sees each header and key line as the store takes it, with its line number, the
// line as written and where the value stands in it.
TEST(IniLines, VisitsHeadersAndKeyLinesWithTheirNumbersAndColumns)
{
    // Holds copies of the visited line's fields, because the visitor refills one IniLine for each
    // line it reads.
    struct Seen {
        IniLine::Kind kind;
        uint32_t number;
        std::string name, value;
        bool hasEquals;
        size_t valueColumn;
        std::string text;
        bool operator==(const Seen&) const = default;
    };
    const std::string file =
        "; top\n"
        "Top=1\n"
        "\n"
        "[ MAIN ] ; c\n"
        "  FOVFactor = \"1.2\" ; wider\r\n"
        "Flag\n"
        "A=B=C";
    using K = IniLine::Kind;
    const std::vector<Seen> expected = {
        {K::Key, 2, "Top", "1", true, 4, "Top=1"},
        {K::Header, 4, "MAIN", "", false, 0, "[ MAIN ] ; c"},
        {K::Key, 5, "FOVFactor", "1.2", true, 15, "  FOVFactor = \"1.2\" ; wider\r"},
        {K::Key, 6, "Flag", "", false, 0, "Flag"},
        {K::Key, 7, "A", "B=C", true, 2, "A=B=C"},
    };
    std::vector<Seen> seen;
    VisitIniLines(file, [&](const IniLine& line) {
        // Without '=' the value is a default view that does not point into the line, so Column
        // would subtract unrelated pointers; 0 stands in for it.
        seen.push_back({line.kind, line.number, std::string(line.name), std::string(line.value),
                        line.hasEquals, line.hasEquals ? line.Column(line.value) : 0,
                        std::string(line.text)});
    });
    // Must stop the test on a mismatch: the loop below indexes `expected` by the positions of
    // `seen`.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i] == expected[i])
            << "line " << expected[i].number << ": name \"" << seen[i].name << "\", value \""
            << seen[i].value << "\", '=' " << seen[i].hasEquals << ", value column "
            << seen[i].valueColumn << ", text \"" << seen[i].text << "\", number "
            << seen[i].number;
    }
}

TEST(IniReaderParse, EmptyStreamReadsNothingAndSaysSo)
{
    bool parsed = true;
    EXPECT_TRUE(ParseText("", &parsed).empty());
    EXPECT_FALSE(parsed);
    // A single line feed is text, though it holds no entry, so Parse answers true and the store
    // stays empty.
    EXPECT_TRUE(ParseText("\n", &parsed).empty());
    EXPECT_TRUE(parsed);
}

TEST(IniReaderParse, SecondParseMergesAndFirstValueWins)
{
    IniReader reader;
    ASSERT_TRUE(reader.Parse("[MAIN]\nA=1\n"));
    // The second [MAIN] reopens the existing section: A keeps 1, and B is added beside it.
    ASSERT_TRUE(reader.Parse("[MAIN]\nA=2\nB=3\n[X]\nC=4\n"));
    const Sections expected = {{"MAIN", {{"A", "1"}, {"B", "3"}}}, {"X", {{"C", "4"}}}};
    EXPECT_EQ(reader.Sections(), expected);
}

TEST(IniReaderReadString, AnswersStoredValuesAndDefaultsForWhatIsAbsent)
{
    IniReader reader;
    ASSERT_TRUE(reader.Parse("Top=t\n[MAIN]\nKey=v\nFlag\n[Empty]\n"));
    struct Row {
        const char* section;
        const char* key;
        const char* result;
    };
    // Lookups do not fall back from one section to another: Top is found under "" but not under
    // MAIN.
    const Row rows[] = {
        {"MAIN", "Key", "v"},    {"MAIN", "Flag", ""},  // an empty value is present
        {"MAIN", "key", "dflt"}, {"main", "Key", "dflt"},  {"MAIN", "Top", "dflt"},
        {"", "Top", "t"},        {"Empty", "Key", "dflt"}, {"Absent", "Key", "dflt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.section << "/" << row.key);
        EXPECT_EQ(reader.ReadString(row.section, row.key, "dflt"), row.result);
    }
}

TEST(Trim, RemovesMarksAlwaysAndWhitespaceOnTheSidesAsked)
{
    struct Row {
        std::string text;
        bool left;
        bool right;
        std::string result;
    };
    // With both flags off, only the mark goes and the blanks around "a" stay. Two of a mark's
    // three bytes are not a mark and are kept.
    const Row rows[] = {
        {"", true, true, ""},
        {" \t a b \r\n", true, true, "a b"},
        {" a ", true, false, "a "},
        {" a ", false, true, " a"},
        {"\xEF\xBB\xBF a ", false, false, " a "},
        {"\xEF\xBB\xBF\xEF\xBB\xBF", false, false, ""},
        {"\xEF\xBB", true, true, "\xEF\xBB"},
        {" \xEF\xBB\xBF", true, true, "\xEF\xBB\xBF"},
        {"   ", true, true, ""},
    };
    for (const Row& row : rows) {
        std::string text = row.text;
        // Trim changes its argument and returns a reference to it, so both are checked.
        EXPECT_EQ(Trim(text, row.left, row.right), row.result);
        EXPECT_EQ(text, row.result);
    }
}

// Real files in the build's temporary folder.
class IniReaderFile : public testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = testing::TempDir() + name;
        // Binary mode keeps CR LF and 1A exactly as the row gives them. The temporary stream
        // closes at the end of this statement, so the file is complete before the caller loads it.
        std::ofstream(path, std::ios::binary) << bytes;
        written.push_back(path);
        return path;
    }
    // GoogleTest runs this after a failed check too, so the files do not pile up.
    void TearDown() override
    {
        for (const std::string& path : written) {
            std::remove(path.c_str());
        }
    }
    std::vector<std::string> written;
};

TEST_F(IniReaderFile, LoadsFilesAndReportsAbsentAndEmptyOnes)
{
    // The five files differ in line ends, mark, encoding and a Ctrl-Z tail, yet must all give this
    // store; Late=1 after the 1A must not show up.
    const Sections expected = {{"MAIN", {{"SkipIntro", "0"}, {"FOVFactor", "1.5"}}}};
    for (const std::string& bytes :
         {std::string("[MAIN]\nSkipIntro=0\nFOVFactor=1.5\n"),
          std::string("[MAIN]\r\nSkipIntro=0\r\nFOVFactor=1.5\r\n"),
          std::string("\xEF\xBB\xBF[MAIN]\nSkipIntro=0\nFOVFactor=1.5"),
          test::Utf16LeBytes(u"\uFEFF[MAIN]\r\nSkipIntro=0\r\nFOVFactor=1.5\r\n"),
          std::string("[MAIN]\nSkipIntro=0\nFOVFactor=1.5\n\x1A[MAIN]\nLate=1\n")}) {
        // A new reader for each file, since loading adds to the store and the first file's values
        // would hide what later ones gave.
        IniReader reader;
        EXPECT_TRUE(reader.LoadFromFile(Write("aa_ini_reader_test.ini", bytes)));
        EXPECT_EQ(reader.Sections(), expected);
    }
    IniReader reader;
    // This file opens but holds no text, while the next path cannot be opened; both answer false
    // and leave the store empty.
    EXPECT_FALSE(reader.LoadFromFile(Write("aa_ini_reader_empty.ini", "")));
    EXPECT_FALSE(reader.LoadFromFile(testing::TempDir() + "aa_ini_reader_absent.ini"));
    EXPECT_TRUE(reader.Sections().empty());
}

}  // namespace
}  // namespace aa
