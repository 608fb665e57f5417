// Wine's registry text as Wine itself reads and writes it: values set by the checker's edit in
// a copy of a real prefix's user.reg are read by `wine reg query`, and when Wine saves the
// registry again it writes those values with the same bytes. Runs Wine in a scratch prefix of
// its own (a copy of the project's, or a new one when there is none), never in the project's.
// And each type of value that `wine reg add` sets is read as the registry gives it, and written
// by the checker's edit with the lines Wine's server writes for it.
// Arguments: the prefix to copy, the scratch folder.
#include "tools/check/model/wine_registry_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace aa::check {
namespace {

// Set once by main before the tests run, and read by each ScratchPrefix. The folder named by
// g_scratch is deleted whole at the start and end of each test, so it must hold nothing worth
// keeping.
std::string g_source;
std::string g_scratch;

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A shell command's exit status and its output.
int Shell(const std::string& command, std::string* output = nullptr)
{
    // The redirection puts error output in the same pipe, so a failed assertion can print what
    // Wine complained about.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        // Callers compare the result with 0, so a shell that could not be started counts as a
        // failed command.
        return -1;
    }
    std::string text;
    char buffer[4096];
    // The pipe is drained before pclose, so a command with much output cannot block on a full pipe
    // or lose its reader.
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, got);
    }
    // This is a wait status rather than a plain exit code: a command that exits with 1 gives 256
    // on Linux. Only the comparison with 0 is meaningful to callers.
    const int status = pclose(pipe);
    if (output != nullptr) {
        *output = text;
    }
    return status;
}

// Makes one shell word of any text. Nothing is special between single quotes except the quote
// itself, which closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The scratch prefix and its Wine server, stopped at the end.
class ScratchPrefix {
public:
    // Leftovers go first, because cp -a into an existing pfx would put the copy inside it. The
    // environment is set before any command runs, since each shell inherits it, and that is what
    // points all later Wine commands at the scratch prefix. Disabling mscoree and mshtml keeps a
    // new prefix from asking to install Mono and Gecko.
    ScratchPrefix() : path_(std::filesystem::path(g_scratch) / "pfx")
    {
        std::filesystem::remove_all(g_scratch);
        std::filesystem::create_directories(g_scratch);
        setenv("WINEPREFIX", path_.c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        if (std::filesystem::exists(std::filesystem::path(g_source) / "user.reg")) {
            ready_ = Shell("cp -a " + Quoted(g_source) + " " + Quoted(path_.string())) == 0;
        } else {
            // Waiting for the server to end matters here: it saves the registry then, and the
            // tests read user.reg straight after construction.
            ready_ = Shell("WINEARCH=win32 wineboot -i && wineserver -w") == 0;
        }
    }
    // The server is stopped before the folder goes, so it does not write into a folder being
    // deleted. The error_code overload keeps a failed removal from throwing out of the destructor.
    ~ScratchPrefix()
    {
        Shell("wineserver -k");
        std::error_code ignored;
        std::filesystem::remove_all(g_scratch, ignored);
    }
    ScratchPrefix(const ScratchPrefix&) = delete;
    ScratchPrefix& operator=(const ScratchPrefix&) = delete;

    bool Ready() const { return ready_; }
    std::filesystem::path UserReg() const { return path_ / "user.reg"; }

private:
    std::filesystem::path path_;
    bool ready_ = false;
};

TEST(WineRegistryFileUnderWine, WineReadsTheEditAndWritesItTheSameWay)
{
    ScratchPrefix prefix;
    ASSERT_TRUE(prefix.Ready()) << "no scratch prefix from " << g_source;
    const std::string original = ReadAll(prefix.UserReg());
    // The second entry needs escapes in both name and text, and has UTF-8 sequences of two, three
    // and four bytes; the last takes a surrogate pair in UTF-16. Its literal is split before the
    // 1, which would otherwise be read as another digit of the hex escape.
    const struct {
        const char* key;
        const char* name;
        const char* text;
    } values[] = {
        {"Software\\Wine\\AppDefaults\\aa_probe.exe\\DllOverrides", "dinput8", "native,builtin"},
        {"Software\\Wine\\DllOverrides", "aa_probe \"q\"",
         "C:\\dir\\\xC3\xA9"
         "1 \xE6\xB8\xB8 \xF0\x9F\x8C\x8E\t"},
    };
    // Each edit starts from the result of the one before, so the final text holds both values.
    std::string text = original;
    for (const auto& value : values) {
        const RegistryEdit edit =
            SetRegistryString(text, value.key, value.name, value.text, 1700000000);
        ASSERT_EQ(edit.error, "") << value.key;
        text = edit.text;
    }
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before the next command starts Wine and loads it.
    std::ofstream(prefix.UserReg(), std::ios::binary) << text;

    std::string output;
    ASSERT_EQ(
        Shell("wine reg query 'HKCU\\Software\\Wine\\AppDefaults\\aa_probe.exe\\DllOverrides' "
              "/v dinput8",
              &output),
        0)
        << output;
    EXPECT_NE(output.find("REG_SZ"), std::string::npos) << output;
    EXPECT_NE(output.find("native,builtin"), std::string::npos) << output;

    // A change of Wine's own makes it save the registry when its server ends.
    ASSERT_EQ(Shell("wine reg add 'HKCU\\Software\\AnyAspectProbe' /v touched /d 1 /f", &output), 0)
        << output;
    // Until the server has ended, user.reg may still hold the text written above.
    ASSERT_EQ(Shell("wineserver -w", &output), 0) << output;
    const std::string rewritten = ReadAll(prefix.UserReg());
    // Without this check an unsaved registry would be compared with itself, and the loop below
    // would pass without testing anything.
    ASSERT_NE(rewritten, text) << "Wine did not save the registry";
    EXPECT_TRUE(ReadRegistryValue(rewritten, "Software\\AnyAspectProbe", "touched").value);
    for (const auto& value : values) {
        const RegistryRead ours = ReadRegistryValue(text, value.key, value.name);
        const RegistryRead wines = ReadRegistryValue(rewritten, value.key, value.name);
        ASSERT_TRUE(ours.value && wines.value)
            << value.key << " / " << value.name << ": " << wines.error;
        EXPECT_EQ(wines.value->text, value.text) << value.name;
        // Equal text only shows that both forms decode alike; equal lines show that the escaping
        // matches too.
        EXPECT_EQ(wines.value->lines, ours.value->lines) << value.name << ": Wine's bytes";
    }
}

// Hex strings make a failed comparison readable: byte 0x2a gives digits[2] and digits[10], "2a".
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

// Widens each character to two bytes, low byte first, which is right for ASCII only, and adds a
// two-byte terminator. Embedded zeros are kept when the view has an explicit length: the eight
// characters of the multi case give 16 + 2 = 18 bytes, ending in two terminators.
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

// Counting(45) gives 00 to 2c, the same bytes as the hex digits passed to reg for the binary case.
std::vector<uint8_t> Counting(size_t count)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>(i));
    }
    return bytes;
}

TEST(WineRegistryFileUnderWine, EachValueTypeReadAndWrittenAsWineDoes)
{
    ScratchPrefix prefix;
    ASSERT_TRUE(prefix.Ready()) << "no scratch prefix from " << g_source;
    const std::string original = ReadAll(prefix.UserReg());
    const std::string key = "Software\\AnyAspectKinds";
    // Each row pairs what reg is given with the type number and raw bytes it should store: 42
    // becomes 2a 00 00 00, low byte first. The binary rows are long enough to wrap in Wine's file,
    // and their names differ in length, which changes the room left on the first line.
    const struct {
        const char* name;
        const char* type;  // reg's /t
        std::string data;  // reg's /d
        RegistryData expected;
    } cases[] = {
        {"sz", "REG_SZ", "a\"b\\c", {1, Utf16Z("a\"b\\c")}},
        {"expand", "REG_EXPAND_SZ", "%TEMP%\\x", {2, Utf16Z("%TEMP%\\x")}},
        {"multi", "REG_MULTI_SZ", "one\\0two", {7, Utf16Z(std::string_view("one\0two\0", 8))}},
        {"dword", "REG_DWORD", "42", {4, {0x2a, 0, 0, 0}}},
        {"binary",
         "REG_BINARY",
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d"
         "1e1f202122232425262728292a2b2c",
         {3, Counting(45)}},
        {"a much longer value name",
         "REG_BINARY",
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d",
         {3, Counting(30)}},
        {"qword", "REG_QWORD", "5", {0xb, {5, 0, 0, 0, 0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        std::string output;
        ASSERT_EQ(Shell("wine reg add 'HKCU\\" + key + "' /v " + Quoted(c.name) + " /t " + c.type +
                            " /d " + Quoted(c.data) + " /f",
                        &output),
                  0)
            << c.name << ": " << output;
    }
    // The values reach user.reg for certain only once the server has ended, so the file is read
    // after this wait.
    ASSERT_EQ(Shell("wineserver -w"), 0);
    const std::string wines = ReadAll(prefix.UserReg());
    for (const auto& c : cases) {
        const RegistryDataRead read = ReadRegistryData(wines, key, c.name);
        ASSERT_TRUE(read.data.has_value()) << c.name << ": " << read.error;
        EXPECT_EQ(read.data->type, c.expected.type) << c.name << ": type";
        EXPECT_EQ(HexOf(read.data->bytes), HexOf(c.expected.bytes)) << c.name << ": bytes";
        // Starts from the untouched original for each case and writes the expected data, not the
        // data just read, so a reading mistake cannot carry over into the written lines.
        const RegistryEdit ours = SetRegistryData(original, key, c.name, c.expected, 1700000000);
        ASSERT_EQ(ours.error, "") << c.name;
        const RegistryRead ourValue = ReadRegistryValue(ours.text, key, c.name);
        const RegistryRead wineValue = ReadRegistryValue(wines, key, c.name);
        ASSERT_TRUE(ourValue.value && wineValue.value) << c.name;
        EXPECT_EQ(ourValue.value->lines, wineValue.value->lines) << c.name << ": the lines";
    }
}

}  // namespace
}  // namespace aa::check

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so three arguments means the
    // program name and the two folders.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <prefix to copy> <scratch folder>\n", argv[0]);
        return 2;
    }
    aa::check::g_source = argv[1];
    aa::check::g_scratch = argv[2];
    return RUN_ALL_TESTS();
}
