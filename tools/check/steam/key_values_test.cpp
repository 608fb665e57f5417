// Valve's KeyValues text as Steam writes it (tabs, escapes, comments, a byte-order mark, keys in
// other cases, unknown keys) and the files it cannot read: each error names its line, and no
// partial tree comes back.
#include "tools/check/steam/key_values.h"

#include <gtest/gtest.h>

namespace aa::check {
namespace {

// libraryfolders.vdf as Steam writes it: tabs, numbered blocks, keys the checker never uses.
constexpr const char* kLibraryFolders =
    "\"libraryfolders\"\n"
    "{\n"
    "\t\"0\"\n"
    "\t{\n"
    "\t\t\"path\"\t\t\"/home/deck/.local/share/Steam\"\n"
    "\t\t\"label\"\t\t\"\"\n"
    "\t\t\"contentid\"\t\t\"4141851957431327582\"\n"
    "\t\t\"apps\"\n"
    "\t\t{\n"
    "\t\t\t\"228980\"\t\t\"259964342\"\n"
    "\t\t}\n"
    "\t}\n"
    "\t\"1\"\n"
    "\t{\n"
    "\t\t\"path\"\t\t\"/run/media/mmcblk0p1\"\n"
    "\t}\n"
    "}\n";

// Each case parses its text and asks for one path. An expected nullptr means the file itself is
// readable but holds no text at that path, which is kept apart from an empty text.
TEST(KeyValues, ReadsTextsAtPaths)
{
    const struct {
        const char* name;
        const char* text;
        std::initializer_list<std::string_view> path;
        const char* expected;  // nullptr: no text there
    } cases[] = {
        {"library 0",
         kLibraryFolders,
         {"libraryfolders", "0", "path"},
         "/home/deck/.local/share/Steam"},
        {"library 1", kLibraryFolders, {"libraryfolders", "1", "path"}, "/run/media/mmcblk0p1"},
        {"keys in another case",
         kLibraryFolders,
         {"LibraryFolders", "1", "PATH"},
         "/run/media/mmcblk0p1"},
        {"an empty value", kLibraryFolders, {"libraryfolders", "0", "label"}, ""},
        {"a block is no text", kLibraryFolders, {"libraryfolders", "0", "apps"}, nullptr},
        {"a missing key", kLibraryFolders, {"libraryfolders", "2", "path"}, nullptr},
        {"a path through a text", kLibraryFolders, {"libraryfolders", "0", "path", "x"}, nullptr},
        {"escapes",
         "\"a\" { \"path\" \"C:\\\\Games\\\\Steam\" \"q\" \"say \\\"hi\\\"\" }",
         {"a", "path"},
         "C:\\Games\\Steam"},
        {"escaped quotes", "\"a\" { \"q\" \"say \\\"hi\\\"\" }", {"a", "q"}, "say \"hi\""},
        {"tab and newline escapes", "\"k\" \"1\\t2\\n3\"", {"k"}, "1\t2\n3"},
        {"an unknown escape stays", "\"k\" \"a\\qb\"", {"k"}, "a\\qb"},
        {"a byte-order mark", "\xEF\xBB\xBF\"k\" \"v\"", {"k"}, "v"},
        {"comments",
         "// Steam\n\"k\" // the key\n{ // opens\n \"v\" \"1\" // one\n}\n",
         {"k", "v"},
         "1"},
        {"a // inside quotes is text", "\"k\" \"http://x\"", {"k"}, "http://x"},
        {"words without quotes", "k { v 1 }", {"k", "v"}, "1"},
        {"the first of two equal keys", "\"k\" \"1\" \"K\" \"2\"", {"k"}, "1"},
        {"Windows line ends", "\"a\"\r\n{\r\n\t\"b\"\t\"c\"\r\n}\r\n", {"a", "b"}, "c"},
        {"UTF-8 text", "\"name\" \"Ünïcödé 游戏\"", {"name"}, "Ünïcödé 游戏"},
    };
    for (const auto& c : cases) {
        const KeyValuesRead read = ReadKeyValues(c.text);
        // Stops the test on a failed read, because the next line dereferences root.
        ASSERT_TRUE(read.root.has_value()) << c.name << ": " << read.error;
        const std::optional<std::string> text = read.root->Text(c.path);
        EXPECT_EQ(text.has_value(), c.expected != nullptr) << c.name;
        // Guards the dereference: a mismatch in presence has already been reported above, and the
        // remaining cases still run.
        if (text && c.expected != nullptr) {
            EXPECT_EQ(*text, c.expected) << c.name;
        }
    }
}

// Line numbers are easy to shift by one, so this pins them on a text whose lines can be counted by
// hand.
TEST(KeyValues, KeepsEntriesInFileOrderWithTheirLines)
{
    const KeyValuesRead read = ReadKeyValues(kLibraryFolders);
    ASSERT_TRUE(read.root.has_value()) << read.error;
    const KeyValueBlock* libraries = read.root->Block({"libraryfolders"});
    ASSERT_NE(libraries, nullptr);
    // The nested "apps" block belongs to library "0", so it must not show up as a third entry
    // here.
    ASSERT_EQ(libraries->entries.size(), 2u);
    EXPECT_EQ(libraries->entries[0].key, "0");
    EXPECT_EQ(libraries->entries[0].line, 3);
    EXPECT_EQ(libraries->entries[1].key, "1");
    EXPECT_EQ(libraries->entries[1].line, 13);
    EXPECT_NE(libraries->entries[1].AsBlock(), nullptr);
}

TEST(KeyValues, AFileItCannotReadIsAnErrorNamingTheLine)
{
    const std::string full = kLibraryFolders;
    std::string deep;  // 65 blocks, one more than the cap
    for (int i = 0; i < 65; ++i) {
        deep += "\"k\" {";
    }
    const struct {
        const char* name;
        std::string text;
        int line;
        const char* words;  // part of the error text
    } cases[] = {
        {"cut inside a block", full.substr(0, full.find("\t\t\"apps\"")), 8, "opened on line 4"},
        {"cut between blocks", full.substr(0, full.find("\t\"1\"")), 13, "opened on line 2"},
        {"cut before the last brace", full.substr(0, full.size() - 2), 17, "opened on line 2"},
        {"cut inside a quoted text", full.substr(0, full.find("run/media")), 15, "quoted text"},
        {"cut after a key", "\"a\"\n{\n\t\"b\"\n", 4, "ends after the key \"b\""},
        {"a brace too many", "\"a\" { }\n}\n", 2, "closes no block"},
        {"a block without a key", "{ \"a\" \"b\" }", 1, "where a key was expected"},
        {"a key without a value", "\"a\" { \"b\" }", 1, "value of \"b\""},
        {"nested too deep", deep, 1, "nested more than 64"},
    };
    for (const auto& c : cases) {
        const KeyValuesRead read = ReadKeyValues(c.text);
        // No root may come back, even where many entries were read before the error.
        EXPECT_FALSE(read.root.has_value()) << c.name;
        EXPECT_EQ(read.errorLine, c.line) << c.name << ": " << read.error;
        EXPECT_NE(read.error.find(c.words), std::string::npos)
            << c.name << ": \"" << read.error << "\" lacks \"" << c.words << "\"";
        // rfind with position 0 can match at the very start only, so this checks that the message
        // begins with the line prefix.
        EXPECT_EQ(read.error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u)
            << c.name << ": " << read.error;
    }
}

TEST(KeyValues, AFileOverTheSizeCapIsNotRead)
{
    // Blanks alone would read as a file with no entries, so the failure can come from nothing but
    // the size check. One byte over the cap is the smallest size refused.
    const std::string text(kKeyValuesMaxBytes + 1, ' ');
    const KeyValuesRead read = ReadKeyValues(text);
    EXPECT_FALSE(read.root.has_value());
    EXPECT_EQ(read.error, "the file is larger than 64 MiB");
}

// The counterpart of the 65-block case above: together they fix the limit on both sides, so a
// change from > to >= in the depth check would fail here.
TEST(KeyValues, SixtyFourBlocksDeepIsRead)
{
    std::string text;
    for (int i = 0; i < 64; ++i) {
        text += "\"k\" {";
    }
    // Puts an entry in the innermost block, showing that the deepest permitted level still takes
    // content.
    text += "\"v\" \"1\"";
    // One brace for each opened block; with one fewer the text would end inside a block, and with
    // one more a brace would close nothing.
    text += std::string(64, '}');
    const KeyValuesRead read = ReadKeyValues(text);
    EXPECT_TRUE(read.root.has_value()) << read.error;
}

}  // namespace
}  // namespace aa::check
