// Wine's registry text (user.reg): values read with Wine's escapes, and edits of one REG_SZ
// value that keep every other byte of the file, on a small file laid out as Wine 8 writes it.
#include "tools/check/model/wine_registry_file.h"

#include <gtest/gtest.h>

namespace aa::check {
namespace {

// Written by hand after a user.reg of a new Wine 8 prefix: the header, option lines, key lines
// with their time stamps and #time lines, the value forms, escapes and a continued hex value.
constexpr std::string_view kUserReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Control Panel\\\\Desktop] 1798966557\n"
    "#time=1dd9b603faf6954\n"
    "\"CaretWidth\"=dword:00000001\n"
    "\"IconFont\"=hex:f5,ff,ff,ff,00,00,00,00,\\\n"
    "  00,00,22,4d,00\n"
    "\"Wallpaper\"=\"\"\n"
    "\n"
    "[Control Panel\\\\International\\\\\\xd83c\\xdf0e] 1798966553\n"
    "#time=1dd9b603d1a8f66\n"
    "@=\"globe\"\n"
    "\n"
    "[Environment] 1798966553\n"
    "#time=1dd9b603d1abc20\n"
    "\"TEMP\"=str(2):\"%USERPROFILE%\\\\AppData\\\\Local\\\\Temp\"\n"
    "\n"
    "[Software\\\\Wine\\\\AppDefaults\\\\caf\\xe9.exe\\\\DllOverrides] 1798966600\n"
    "#time=1dd9b6040000000\n"
    "\"winmm\"=\"native,builtin\"\n"
    "\n"
    "[Software\\\\Wine\\\\DllOverrides] 1798966553\n"
    "#time=1dd9b603d1a5a14\n"
    "\"*d3d9\"=\"native\"\n"
    "\"dinput8\"=\"n,b\"\n"
    "\"odd \\\"name\\\"\"=\"C:\\\\x\\\\y \\\"q\\\"\\t\\x00e91\"\n";

// The path is in the form the functions take, with one backslash between names; the C++ literal
// doubles it. The same key stands in kUserReg with each backslash escaped once more by Wine, so
// the literal there has four.
constexpr std::string_view kOverrides = "Software\\Wine\\DllOverrides";

// Builds an expected file from the fixture by swapping one piece of text. When `from` is not there
// it records a failure that does not stop the test and returns the text unchanged, so a stale
// pattern shows up by name as well as in the comparison that follows.
std::string Replaced(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out(text);
    // This finds the first match alone, so `from` has to be long enough to occur once, or the
    // expected file changes in the wrong place.
    const size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << "the fixture lacks " << from;
    if (at != std::string::npos) {
        out.replace(at, from.size(), to);
    }
    return out;
}

TEST(WineRegistryFile, ReadsEachValueForm)
{
    const struct {
        const char* key;
        const char* name;
        RegistryKind kind;
        // Null and "" differ here: Wallpaper is present with an empty text, while winmm under
        // DllOverrides is absent although the caf\xe9.exe key has one. For null rows the kind is
        // not compared.
        const char* text;  // nullptr: not found
    } cases[] = {
        {"Software\\Wine\\DllOverrides", "dinput8", RegistryKind::String, "n,b"},
        {"software\\wine\\dlloverrides", "DINPUT8", RegistryKind::String, "n,b"},
        {"Software\\Wine\\DllOverrides", "*d3d9", RegistryKind::String, "native"},
        {"Software\\Wine\\DllOverrides", "odd \"name\"", RegistryKind::String,
         "C:\\x\\y \"q\"\t\xC3\xA9"
         "1"},
        {"Software\\Wine\\DllOverrides", "winmm", RegistryKind::String, nullptr},
        {"Software\\Wine\\AppDefaults\\caf\xC3\xA9.exe\\DllOverrides", "winmm",
         RegistryKind::String, "native,builtin"},
        {"Software\\Wine\\AppDefaults\\game.exe\\DllOverrides", "winmm", RegistryKind::String,
         nullptr},
        {"Control Panel\\International\\\xF0\x9F\x8C\x8E", "", RegistryKind::String, "globe"},
        {"Control Panel\\Desktop", "Wallpaper", RegistryKind::String, ""},
        {"Control Panel\\Desktop", "CaretWidth", RegistryKind::Dword, "00000001"},
        {"Control Panel\\Desktop", "IconFont", RegistryKind::Binary,
         "f5,ff,ff,ff,00,00,00,00,\\\n  00,00,22,4d,00"},
        {"Environment", "TEMP", RegistryKind::ExpandString, "%USERPROFILE%\\AppData\\Local\\Temp"},
        {"Control Panel", "CaretWidth", RegistryKind::String, nullptr},
    };
    // The "odd" row checks how far an escape reaches: \x00e91 in the file is four hex digits,
    // U+00E9, and then a plain 1, so the text ends in the UTF-8 bytes C3 A9 and "1". The expected
    // literal is split before the 1 because a C++ \x escape would take it in as another digit.
    for (const auto& c : cases) {
        const RegistryRead read = ReadRegistryValue(kUserReg, c.key, c.name);
        // An absent key or value is no error, so this holds for the null rows too; `error` is kept
        // for files that cannot be read.
        EXPECT_EQ(read.error, "") << c.key << " / " << c.name;
        EXPECT_EQ(read.value.has_value(), c.text != nullptr) << c.key << " / " << c.name;
        // Both sides are tested because a mismatch above does not end the loop: an absent value
        // must not be dereferenced, nor a null text compared.
        if (read.value && c.text != nullptr) {
            EXPECT_EQ(static_cast<int>(read.value->kind), static_cast<int>(c.kind))
                << c.key << " / " << c.name;
            EXPECT_EQ(read.value->text, c.text) << c.key << " / " << c.name;
        }
    }
    // The map holds the values of this exact key. The winmm of the AppDefaults key, whose path
    // also ends in DllOverrides, must not leak into it.
    const std::map<std::string, std::string> strings = ReadRegistryStrings(kUserReg, kOverrides);
    const std::map<std::string, std::string> expected = {{"*d3d9", "native"},
                                                         {"dinput8", "n,b"},
                                                         {"odd \"name\"",
                                                          "C:\\x\\y \"q\"\t\xC3\xA9"
                                                          "1"}};
    EXPECT_EQ(strings, expected);
}

// Each edit: the new file is the old one with exactly the expected change.
TEST(WineRegistryFile, AnEditChangesOnlyItsValue)
{
    // The fixture has a DllOverrides block for caf\xe9.exe but none for game.exe, so a set on this
    // path has to create the block.
    const std::string app = "Software\\Wine\\AppDefaults\\game.exe\\DllOverrides";
    const struct {
        const char* name;
        std::string key;
        // The name as the caller asks for it, which may differ in case from the file: DInput8
        // finds "dinput8", and the expected line keeps the lower-case spelling.
        const char* value;
        const char* text;
        std::string expected;
        bool keyCreated;
    } cases[] = {
        {"a value changed, its name's spelling kept", std::string(kOverrides), "DInput8",
         "native,builtin",
         Replaced(kUserReg, "\"dinput8\"=\"n,b\"\n", "\"dinput8\"=\"native,builtin\"\n"), false},
        {"a value added after the key's last", std::string(kOverrides), "winmm", "n,b",
         std::string(kUserReg) + "\"winmm\"=\"n,b\"\n", false},
        {"a value added to a key in the middle",
         "Software\\Wine\\AppDefaults\\caf\xC3\xA9.exe\\DllOverrides", "dinput8", "n,b",
         Replaced(kUserReg, "\"winmm\"=\"native,builtin\"\n",
                  "\"winmm\"=\"native,builtin\"\n\"dinput8\"=\"n,b\"\n"),
         false},
        {"a hex value over two lines replaced", "Control Panel\\Desktop", "IconFont", "x",
         Replaced(kUserReg, "\"IconFont\"=hex:f5,ff,ff,ff,00,00,00,00,\\\n  00,00,22,4d,00\n",
                  "\"IconFont\"=\"x\"\n"),
         false},
        {"a key created at the end", app, "dinput8", "native,builtin",
         std::string(kUserReg) +
             "\n[Software\\\\Wine\\\\AppDefaults\\\\game.exe\\\\DllOverrides] 1700000000\n"
             "#time=1da1747c66d0000\n\"dinput8\"=\"native,builtin\"\n",  // 1700000000 s as a FILETIME
         true},
        {"escapes in the value", std::string(kOverrides), "dinput8", "a\\b\"c\"\xC3\xA9",
         Replaced(kUserReg, "\"dinput8\"=\"n,b\"\n", "\"dinput8\"=\"a\\\\b\\\"c\\\"\\xe9\"\n"),
         false},
        {"the default value", "Control Panel\\International\\\xF0\x9F\x8C\x8E", "", "round",
         Replaced(kUserReg, "@=\"globe\"", "@=\"round\""), false},
    };
    // Each case starts again from kUserReg, so no case depends on an earlier one.
    for (const auto& c : cases) {
        // The time matters just for the case that creates a key. Its #time is the same moment in
        // 100 ns units since 1601: (1700000000 + 11644473600) * 10000000 = 133444736000000000,
        // which is 1da1747c66d0000 in hex. In the other cases the key's old stamps stay, as the
        // expected texts show.
        const RegistryEdit edit = SetRegistryString(kUserReg, c.key, c.value, c.text, 1700000000);
        EXPECT_EQ(edit.error, "") << c.name;
        EXPECT_EQ(edit.text, c.expected) << c.name;
        EXPECT_EQ(edit.keyCreated, c.keyCreated) << c.name;
        // Reading the new text back checks that the writer's escapes and the reader's agree, which
        // the comparison with a handwritten line alone would not show.
        const RegistryRead back = ReadRegistryValue(edit.text, c.key, c.value);
        // A fatal check, as the next line dereferences the value; it ends the test, with the cases
        // after it.
        ASSERT_TRUE(back.value.has_value()) << c.name;
        EXPECT_EQ(back.value->text, c.text) << c.name << ": read back";
    }
}

TEST(WineRegistryFile, SetThenUndoGivesTheFileBackByteForByte)
{
    const std::string app = "Software\\Wine\\AppDefaults\\game.exe\\DllOverrides";
    // A new key, removed with its block.
    const RegistryEdit created = SetRegistryString(kUserReg, app, "dinput8", "n,b", 1700000000);
    ASSERT_TRUE(created.keyCreated);
    EXPECT_FALSE(created.previous.has_value());
    // With the last argument true the whole block must go: the value, the key line, the #time line
    // and also the blank line that was put before the block. If that blank line stayed, the
    // comparison with kUserReg would fail.
    const RegistryEdit removed = RemoveRegistryValue(created.text, app, "dinput8", true);
    EXPECT_TRUE(removed.keyRemoved);
    EXPECT_EQ(removed.text, kUserReg);
    // A value that was there, set back to what it was.
    const RegistryEdit changed = SetRegistryString(kUserReg, kOverrides, "dinput8", "b", 1);
    ASSERT_TRUE(changed.previous.has_value());
    EXPECT_EQ(changed.previous->text, "n,b");
    // `lines` holds the raw line with its line end, whereas `text` is unescaped; a restore needs
    // the raw form to give the same bytes.
    EXPECT_EQ(changed.previous->lines, "\"dinput8\"=\"n,b\"\n");
    // The stamps 1 and 2 leave no trace: setting a value in a key that exists does not touch the
    // key line or #time, else this could not equal kUserReg.
    EXPECT_EQ(SetRegistryString(changed.text, kOverrides, "dinput8", "n,b", 2).text, kUserReg);
    // A value added to a key that stays.
    const RegistryEdit added = SetRegistryString(kUserReg, kOverrides, "winmm", "n", 1);
    // removeEmptyKey is a permission and not an order: the key still holds three values after
    // winmm goes, so its block stays.
    const RegistryEdit taken = RemoveRegistryValue(added.text, kOverrides, "winmm", true);
    EXPECT_FALSE(taken.keyRemoved);
    EXPECT_EQ(taken.text, kUserReg);
    // Removing what is absent changes nothing.
    const RegistryEdit none = RemoveRegistryValue(kUserReg, app, "dinput8", true);
    EXPECT_EQ(none.error, "");
    EXPECT_FALSE(none.previous.has_value());
    // When there is nothing to remove, `text` is still the whole file, so a caller may write it
    // without a special case. It is empty on an error.
    EXPECT_EQ(none.text, kUserReg);
    // The key's last value removed without its key: the block stays.
    const RegistryEdit kept = RemoveRegistryValue(kUserReg, "Environment", "TEMP", false);
    // Just the TEMP line disappears. The key line, its #time line and the blank line after it
    // remain, leaving a key without values.
    EXPECT_EQ(
        kept.text,
        Replaced(kUserReg, "\"TEMP\"=str(2):\"%USERPROFILE%\\\\AppData\\\\Local\\\\Temp\"\n", ""));
}

// The undo puts back the previous lines exactly, whatever their form.
TEST(WineRegistryFile, RestoreGivesBackWhatTheEditReplaced)
{
    const struct {
        const char* name;
        std::string key;
        const char* value;
    } cases[] = {
        {"a REG_SZ value", std::string(kOverrides), "dinput8"},
        {"a dword", "Control Panel\\Desktop", "CaretWidth"},
        {"a hex value over two lines", "Control Panel\\Desktop", "IconFont"},
        {"a value that was not there", std::string(kOverrides), "winmm"},
        {"a key that was not there", "Software\\Wine\\AppDefaults\\x.exe\\DllOverrides", "d3d9"},
        {"the file's last line", std::string(kOverrides), "odd \"name\""},
    };
    // Every case writes a REG_SZ over whatever was there, so the dword and the two-line hex value
    // lose their kind and can come back solely from `previous`.
    for (const auto& c : cases) {
        const RegistryEdit edit = SetRegistryString(kUserReg, c.key, c.value, "n,b", 1700000000);
        ASSERT_EQ(edit.error, "") << c.name;
        // keyCreated is handed on as removeEmptyKey, so the undo drops the block just when the
        // edit made it. For winmm, `previous` is absent and keyCreated false: the value goes and
        // the key stays.
        const RegistryEdit undone =
            RestoreRegistryValue(edit.text, c.key, c.value, edit.previous, edit.keyCreated);
        EXPECT_EQ(undone.error, "") << c.name;
        EXPECT_EQ(undone.text, kUserReg) << c.name;
    }
    // A previous value put back after the value was removed meanwhile.
    const RegistryEdit edit = SetRegistryString(kUserReg, kOverrides, "*d3d9", "b", 1);
    // The value line is now gone, so the restore below has no place to put the old lines back
    // into.
    const RegistryEdit gone = RemoveRegistryValue(edit.text, kOverrides, "*d3d9", false);
    const RegistryEdit back =
        RestoreRegistryValue(gone.text, kOverrides, "*d3d9", edit.previous, false);
    // The restored line goes after the key's last value, not to its old place: *d3d9 was the first
    // value and is now the last. The inner Replaced takes the line out, the outer one adds it
    // after the "odd" line.
    EXPECT_EQ(back.text, Replaced(Replaced(kUserReg, "\"*d3d9\"=\"native\"\n", ""), "\\x00e91\"\n",
                                  "\\x00e91\"\n\"*d3d9\"=\"native\"\n"));
    // A key that is gone cannot take its value back.
    EXPECT_EQ(RestoreRegistryValue(kUserReg, "Software\\Absent", "a", edit.previous, false).error,
              "the key is not in the file");
}

TEST(WineRegistryFile, FilesOfOtherFormsAndOlderWine)
{
    // Older Wine writes no #time lines; a file with Windows line ends keeps them.
    const std::string old =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1\n\n"
        "[Software\\\\Wine] 1600000000\n\"Version\"=\"win7\"\n";
    const RegistryEdit created =
        SetRegistryString(old, "Software\\Wine\\DllOverrides", "dinput8", "n,b", 1700000000);
    // No #time line is added because the file has none; the blank line and the key line are the
    // same as in a newer file.
    EXPECT_EQ(created.text, old +
                                "\n[Software\\\\Wine\\\\DllOverrides] 1700000000\n"
                                "\"dinput8\"=\"n,b\"\n");
    // The last line has no line end on purpose, to test adding a value after it.
    const std::string crlf = "WINE REGISTRY Version 2\r\n\r\n[Software\\\\Wine] 1\r\n\"a\"=\"b\"";
    const RegistryEdit added = SetRegistryString(crlf, "Software\\Wine", "c", "d", 1);
    // The line end goes before the new value and none after it: without the first, the two values
    // would run together on one line. It is \r\n as elsewhere in the file, and the file still ends
    // without a line end.
    EXPECT_EQ(added.text, crlf + "\r\n\"c\"=\"d\"");
}

TEST(WineRegistryFile, AFileItCannotReadIsNotChanged)
{
    const std::string twice = std::string(kUserReg) + "\n[Software\\\\Wine\\\\DllOverrides] 1\n";
    const struct {
        const char* name;
        std::string file;
        const char* error;
    } cases[] = {
        {"not Wine's", "REGEDIT4\n[HKEY_CURRENT_USER]\n",
         "line 1 is not \"WINE REGISTRY Version 2\""},
        {"empty", "", "line 1 is not \"WINE REGISTRY Version 2\""},
        {"an unclosed key line", std::string(kUserReg) + "[Software\\\\Wine\n",
         "line 30: a key line without its ']'"},
        {"a bad value line in the key", Replaced(kUserReg, "\"*d3d9\"=\"native\"", "*d3d9=native"),
         "line 27: a value line that is not \"name\"=..."},
        {"a value without '='", Replaced(kUserReg, "\"*d3d9\"=\"native\"", "\"*d3d9\" \"native\""),
         "line 27: a value without '='"},
        {"the key twice", twice, "the key is in the file twice (lines 25 and 31)"},
    };
    for (const auto& c : cases) {
        const RegistryEdit set = SetRegistryString(c.file, kOverrides, "dinput8", "n,b", 1);
        EXPECT_EQ(set.error, c.error) << c.name;
        // On an error `text` is empty and not a copy of the input, so a caller has to look at
        // `error` before writing, or it would empty the file.
        EXPECT_EQ(set.text, "") << c.name;
        const RegistryEdit removed = RemoveRegistryValue(c.file, kOverrides, "dinput8", true);
        EXPECT_EQ(removed.error, c.error) << c.name;
        EXPECT_EQ(removed.text, "") << c.name;
        EXPECT_EQ(ReadRegistryValue(c.file, kOverrides, "dinput8").error, c.error) << c.name;
    }
}

TEST(WineRegistryFile, EscapesAsWineWritesThem)
{
    const struct {
        const char* text;
        // The set decides what gets a backslash besides the backslash itself, so "[a]" is escaped
        // as a key path and left alone as a value text.
        const char* quote;
        const char* escaped;
    } cases[] = {
        {"plain", "\"", "plain"},
        {"a\\b", "\"", "a\\\\b"},
        {"say \"hi\"", "\"", "say \\\"hi\\\""},
        {"[a]", "[]", "\\[a\\]"},
        {"[a]", "\"", "[a]"},
        {"\xC3\xA9", "\"", "\\xe9"},
        {"\xC3\xA9z", "\"", "\\xe9z"},
        {"\xC3\xA9"
         "1",
         "\"", "\\x00e91"},  // a hex digit follows: four digits
        {"\xE6\xB8\xB8", "\"", "\\x6e38"},
        {"\xF0\x9F\x8C\x8E", "\"", "\\xd83c\\xdf0e"},  // a pair of surrogates
        {"\t\n\r", "\"", "\\t\\n\\r"},
        {"\x01z", "\"", "\\1z"},
        {"\x01"
         "7",
         "\"", "\\0017"},  // an octal digit follows: three digits
        {"\x1b", "\"", "\\e"},
        {"\xFF", "\"", "\\xfffd"},  // no UTF-8
    };
    // The padded forms keep the next character out of the escape. U+00E9 before a 1 becomes
    // \x00e91, since \xe91 would read as U+0E91; before z, no hex digit, \xe9 is enough. Likewise
    // \0017 is byte 1 and then 7, where \17 would be octal 15. U+1F30E is above FFFF and is
    // written as its surrogates d83c and df0e.
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeRegistryText(c.text, c.quote), c.escaped) << c.text;
        // And read back as Wine reads it (except the byte that is no UTF-8).
        if (std::string_view(c.text) == "\xFF" || std::string_view(c.quote) != "\"") {
            // The round trip below writes a value text, so key path escapes do not apply to it,
            // and the byte FF has become U+FFFD, which does not read back as FF.
            continue;
        }
        const RegistryEdit edit = SetRegistryString(kUserReg, kOverrides, "t", c.text, 1);
        const RegistryRead read = ReadRegistryValue(edit.text, kOverrides, "t");
        ASSERT_TRUE(read.value.has_value()) << c.escaped;
        EXPECT_EQ(read.value->text, c.text) << c.escaped;
    }
}

// Comparing hex text instead of the vectors makes a failed check print the bytes in a readable
// form; 0x2a gives "2a".
std::string HexOf(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Takes int so that the tables can list plain numbers without casts; a value above 255 would be
// cut to its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for (const int v : values) {
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
}

// Gives each character a zero high byte, which is right for ASCII alone, and appends one NUL unit:
// "a" becomes 61 00 00 00. NULs inside the view are kept, so the eight characters of "one\0two\0"
// give 18 bytes that end in the two NUL units a REG_MULTI_SZ needs.
std::vector<uint8_t> Utf16Z(std::string_view ascii)
{
    std::vector<uint8_t> bytes;
    for (const char c : ascii) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Bytes that differ from their neighbours, so a byte lost or doubled at a line break shows. They
// repeat after 256; 45 of them run from 00 to 2c.
std::vector<uint8_t> Counting(size_t count)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>(i));
    }
    return bytes;
}

// Each kind of value as Wine 8's server wrote it to user.reg after `wine reg add` (the lines
// copied from such a file), read as the registry API gives it and written back the same way.
TEST(WineRegistryFile, EachValueTypeAsWineWritesIt)
{
    const struct {
        const char* name;
        // The registry type number, then the bytes as the API gives them. The dword is
        // little-endian, so 2a 00 00 00 is written as 0000002a; type 0xb has no form of its own
        // and becomes hex(b).
        RegistryData data;
        const char* line;  // as Wine writes it, line ends included
    } cases[] = {
        {"sz", {1, Utf16Z("a\\\"b")}, "\"sz\"=\"a\\\\\\\"b\"\n"},
        {"ex", {2, Utf16Z("%TEMP%\\x")}, "\"ex\"=str(2):\"%TEMP%\\\\x\"\n"},
        {"multi",
         {7, Utf16Z(std::string_view("one\0two\0", 8))},
         "\"multi\"=str(7):\"one\\0two\\0\"\n"},
        {"dw", {4, Bytes({0x2a, 0, 0, 0})}, "\"dw\"=dword:0000002a\n"},
        {"bin",
         {3, Counting(45)},
         "\"bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
         "  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c\n"},
        {"q", {0xb, Bytes({5, 0, 0, 0, 0, 0, 0, 0})}, "\"q\"=hex(b):05,00,00,00,00,00,00,00\n"},
        {"none",
         {0, Bytes({0x30, 0, 0x31, 0, 0x30, 0, 0x32, 0, 0, 0})},
         "\"none\"=hex(0):30,00,31,00,30,00,32,00,00,00\n"},
        // A string without its NUL, and a dword of another length: hex of their type.
        {"cut", {1, Bytes({0x61, 0, 0x62, 0})}, "\"cut\"=hex(1):61,00,62,00\n"},
        {"short", {4, Bytes({1, 2})}, "\"short\"=hex(4):01,02\n"},
        {"", {3, Bytes({0xff})}, "@=hex:ff\n"},
    };
    const std::string key = "Software\\AAKinds";
    // The block stands last in the file and holds no value, so a line appended to this text
    // belongs to it.
    const std::string base = std::string(kUserReg) + "\n[Software\\\\AAKinds] 1798973302\n";
    // In "bin" the wrap depends on the name: "bin"=hex: takes 10 characters and 23 bytes with
    // their commas 69, so the backslash is the 80th. The next line starts with two spaces and
    // holds the other 22 bytes.
    for (const auto& c : cases) {
        const std::string file = base + c.line;
        const RegistryDataRead read = ReadRegistryData(file, key, c.name);
        EXPECT_EQ(read.error, "") << c.name;
        ASSERT_TRUE(read.data.has_value()) << c.name;
        EXPECT_EQ(read.data->type, c.data.type) << c.name << ": type";
        EXPECT_EQ(HexOf(read.data->bytes), HexOf(c.data.bytes)) << c.name << ": bytes";

        // The same `file` that was read above is now the expected output, so each row is tested in
        // both directions.
        const RegistryEdit added = SetRegistryData(base, key, c.name, c.data, 1);
        EXPECT_EQ(added.error, "") << c.name;
        EXPECT_EQ(added.text, file) << c.name << ": the value added";
        // Over a value of another kind, in place.
        std::string other = base;
        // An empty name means the default value, which the file writes as a bare @ and not as "".
        if (c.name[0] == 0) {
            other += "@";
        } else {
            other.append("\"").append(c.name).append("\"");
        }
        // A value after the one replaced shows that the new line takes the old one's place; if it
        // were removed and added at the end, "after" would come first.
        other += "=dword:00000001\n\"after\"=\"x\"\n";
        const RegistryEdit replaced = SetRegistryData(other, key, c.name, c.data, 1);
        EXPECT_EQ(replaced.error, "") << c.name;
        EXPECT_EQ(replaced.text, file + "\"after\"=\"x\"\n") << c.name << ": the value replaced";
    }
}

TEST(WineRegistryFile, AValueOfNoFormWineWritesIsNamedNotGuessed)
{
    // Each line breaks one rule: a digit that is not hex, half a byte, a dword without digits, an
    // empty type, a type of ten hex digits (more than 32 bits), a text without its closing quote,
    // and an unknown form.
    const char* const lines[] = {
        "\"v\"=hex:0g\n",
        "\"v\"=hex:0\n",
        "\"v\"=dword:\n",
        "\"v\"=hex():00\n",
        "\"v\"=hex(1234567890):00\n",
        "\"v\"=str(2):\"cut\n",
        "\"v\"=other\n",
    };
    const std::string base = std::string(kUserReg) + "\n[Software\\\\AAKinds] 1798973302\n";
    for (const char* line : lines) {
        const RegistryDataRead read = ReadRegistryData(base + line, "Software\\AAKinds", "v");
        // The message dereferences read.data, which is fine here: gtest evaluates the streamed
        // part just when the check fails, that is when data is present.
        EXPECT_FALSE(read.data.has_value())
            << line << ": read as type " << read.data->type << ", " << HexOf(read.data->bytes);
        EXPECT_NE(read.error, "") << line;
    }
    // Neither data nor error means absent, while an unreadable value has an error. A caller that
    // looks at `data` alone would take a damaged value for one that does not exist.
    const RegistryDataRead absent = ReadRegistryData(base, "Software\\AAKinds", "v");
    EXPECT_FALSE(absent.data.has_value()) << "an absent value";
    EXPECT_EQ(absent.error, "") << "an absent value";
}

TEST(WineRegistryFile, KeysCreatedAndRemovedWhileEmpty)
{
    // The parent comes before its child; the removal at the end walks the array backwards, as a
    // key with a key below it is not removed.
    const std::string_view keys[] = {"Software\\AnyAspect", "Software\\AnyAspect\\Overrides"};
    std::string file(kUserReg);
    // The fixture has no block for Software\Wine itself; it exists through the blocks whose paths
    // continue with a backslash after it. That is also why Software\Win below, a mere prefix of
    // the text, does not count.
    EXPECT_TRUE(RegistryKeyExists(file, "Software\\Wine")) << "a key with only keys below it";
    EXPECT_TRUE(RegistryKeyExists(file, "software\\wine\\dlloverrides")) << "any case";
    EXPECT_FALSE(RegistryKeyEmpty(file, "Software\\Wine")) << "keys below it";
    EXPECT_FALSE(RegistryKeyExists(file, "Software\\Win")) << "a part of a name";
    for (const std::string_view key : keys) {
        EXPECT_FALSE(RegistryKeyExists(file, key)) << key;
        const RegistryEdit edit = CreateRegistryKey(file, key, 1700000000);
        EXPECT_EQ(edit.error, "") << key;
        EXPECT_TRUE(edit.keyCreated) << key;
        // Each new text feeds the next round, so the second key is created in a file that already
        // has the first.
        file = edit.text;
        EXPECT_TRUE(RegistryKeyExists(file, key)) << key;
        EXPECT_FALSE(CreateRegistryKey(file, key, 1).keyCreated) << key << ": created twice";
    }
    EXPECT_EQ(file,
              std::string(kUserReg) +
                  "\n[Software\\\\AnyAspect] 1700000000\n#time=1da1747c66d0000\n"
                  "\n[Software\\\\AnyAspect\\\\Overrides] 1700000000\n#time=1da1747c66d0000\n");
    EXPECT_FALSE(RemoveEmptyRegistryKey(file, keys[0]).keyRemoved) << "a key below it";
    // The value goes into a copy, and `file` keeps both keys empty for the removal loop below.
    const RegistryEdit set = SetRegistryData(file, keys[1], "v", {4, Bytes({1, 0, 0, 0})}, 1);
    EXPECT_FALSE(RegistryKeyEmpty(set.text, keys[1]));
    EXPECT_FALSE(RemoveEmptyRegistryKey(set.text, keys[1]).keyRemoved) << "a value in it";
    // The child goes first. Its removal makes the parent empty, which the check at the top of the
    // second round confirms on the updated text.
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
        EXPECT_TRUE(RegistryKeyEmpty(file, *it)) << *it;
        const RegistryEdit removed = RemoveEmptyRegistryKey(file, *it);
        EXPECT_EQ(removed.error, "") << *it;
        EXPECT_TRUE(removed.keyRemoved) << *it;
        file = removed.text;
    }
    // Equality with the fixture also covers the #time lines and the blank lines that came with the
    // two blocks.
    EXPECT_EQ(file, kUserReg) << "the file after the keys are gone";
}

}  // namespace
}  // namespace aa::check
