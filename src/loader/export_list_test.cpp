// The committed export lists against the export tables of the Wine DLLs they were made from
// (names, ordinals, forwarders: identical, then only names Wine lacks, at the ordinals after
// Wine's; every unknown argument size with its reason), and the list's text form, the
// import-library declarations and the failure values it is made of.
//   export_list_test <exports folder> <Wine i386 DLL folder>
#include "loader/export_list.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "loader/loader_names.h"

namespace aa::loader {
namespace {

// Both folders are set by main before the tests run and are only read afterwards.
std::string exportsFolder;
std::string wineFolder;

// Returns false only when the file cannot be opened, which lets the caller treat a missing list as
// a failure and a missing DLL as a reason to skip. An empty file counts as read.
bool ReadFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The parameter is a DLL name without its extension; it selects both the .exports file and the
// Wine DLL.
class CommittedList : public testing::TestWithParam<const char*> {};

TEST_P(CommittedList, TheWineDllExportTableThenTheNamesWineLacks)
{
    const std::string name = GetParam();
    std::string text;
    ASSERT_TRUE(ReadFile(exportsFolder + "/" + name + ".exports", text))
        << "no committed list for " << name;
    const auto list = ParseList(text);
    ASSERT_TRUE(list.has_value()) << name << ".exports is malformed";
    for (const ListedExport& listed : *list) {
        if (listed.forwarder.empty() && !listed.argBytes) {
            EXPECT_NE(listed.note, "")
                << name << " ordinal " << listed.ordinal << " " << listed.name
                << ": unknown argument bytes without a reason";
        }
    }
    std::string dll;
    if (!ReadFile(wineFolder + "/" + name + ".dll", dll)) {
        GTEST_SKIP() << wineFolder << "/" << name
                     << ".dll is not installed (package wine32): list not checked";
    }
    const ExportTable table = ReadExportTable({dll.begin(), dll.end()});
    ASSERT_TRUE(table.ok) << table.error;
    ASSERT_GE(list->size(), table.entries.size()) << name;
    uint32_t highest = 0;
    for (size_t i = 0; i < table.entries.size(); ++i) {
        const ListedExport& listed = (*list)[i];
        const ExportEntry& real = table.entries[i];
        SCOPED_TRACE(name + " ordinal " + std::to_string(real.ordinal));
        EXPECT_EQ(listed.ordinal, real.ordinal);
        EXPECT_EQ(listed.name, real.name);
        EXPECT_EQ(listed.forwarder, real.forwarder);
        EXPECT_FALSE(real.data) << "a data export cannot be forwarded by a stub";
        highest = std::max(highest, real.ordinal);
    }
    for (size_t i = table.entries.size(); i < list->size(); ++i) {
        const ListedExport& listed = (*list)[i];
        SCOPED_TRACE(name + " " + listed.name);
        EXPECT_EQ(listed.ordinal, highest + 1 + (i - table.entries.size()))
            << "the next free ordinal after Wine's";
        EXPECT_NE(listed.name, "");
        EXPECT_EQ(listed.forwarder, "");
        EXPECT_TRUE(listed.argBytes.has_value()) << "a name from the import library is declared";
        for (const ExportEntry& real : table.entries) {
            EXPECT_NE(real.name, listed.name) << "already in Wine's table";
        }
        EXPECT_FALSE(listed.aliasOf.has_value()) << "Wine's table has no code for it to share";
    }
    // One stub for the exports at one address in Wine's DLL, and only for them; apart only where
    // one stand-in could not answer for all (their argument bytes or failure values differ).
    const auto stubOf = [&](size_t i) { return (*list)[i].aliasOf.value_or((*list)[i].ordinal); };
    for (size_t i = 0; i < table.entries.size(); ++i) {
        for (size_t j = i + 1; j < table.entries.size(); ++j) {
            const ListedExport& a = (*list)[i];
            const ListedExport& b = (*list)[j];
            if (!a.forwarder.empty() || !b.forwarder.empty()) {
                continue;
            }
            SCOPED_TRACE(name + " ordinals " + std::to_string(a.ordinal) + " " + a.name + " and " +
                         std::to_string(b.ordinal) + " " + b.name);
            const bool oneFunction = table.entries[i].rva == table.entries[j].rva;
            if (stubOf(i) == stubOf(j)) {
                EXPECT_TRUE(oneFunction) << "one stub for two functions of Wine's DLL";
            } else if (oneFunction) {
                EXPECT_TRUE(a.argBytes != b.argBytes || a.failureValue != b.failureValue)
                    << "one function of Wine's DLL (address 0x" << std::hex << table.entries[i].rva
                    << ") split into two stubs with the same stand-in";
            }
        }
    }
}

// Makes one test for each name in kLoaderNames, so a name added there also needs a committed list.
INSTANTIATE_TEST_SUITE_P(EveryProxyName, CommittedList, testing::ValuesIn(kLoaderNames));

TEST(ExportListText, FormatAndParseAgree)
{
    const std::vector<ListedExport> list = {
        {1, "DirectSoundCreate", 12u, 0x80004005u, "", "", {}},
        {2, "", std::nullopt, 0u, "", "internal # not declared", {}},
        {3, "", 0u, 1u, "", "the code of NoArgs", 5u},  // an alias before its stub
        {5, "NoArgs", 0u, 1u, "", "", {}},
        {6, "NoArgsToo", 0u, 1u, "", "", 5u},
        {13, "VerLanguageNameA", std::nullopt, 0u, "kernel32.VerLanguageNameA", "a forwarder", {}},
    };
    const std::string text = FormatList(list);
    EXPECT_EQ(text,
              "1 DirectSoundCreate 12 0x80004005\n2 - ? 0x00000000 # internal # not declared\n"
              "3 - alias 5 # the code of NoArgs\n5 NoArgs 0 0x00000001\n6 NoArgsToo alias 5\n"
              "13 VerLanguageNameA forward kernel32.VerLanguageNameA # a forwarder\n");
    const auto parsed = ParseList("# comment\n\n" + text);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ((*parsed)[i].ordinal, list[i].ordinal);
        EXPECT_EQ((*parsed)[i].name, list[i].name);
        EXPECT_EQ((*parsed)[i].argBytes, list[i].argBytes);
        EXPECT_EQ((*parsed)[i].failureValue, list[i].failureValue);
        EXPECT_EQ((*parsed)[i].forwarder, list[i].forwarder);
        EXPECT_EQ((*parsed)[i].note, list[i].note);
        EXPECT_EQ((*parsed)[i].aliasOf, list[i].aliasOf);
    }
}

TEST(ExportListText, MalformedLinesAreRefused)
{
    for (const char* line :
         {"1 Name 12", "1 Name 12 0x80004005 extra", "x Name 12 0x00000000",
          "1 Name twelve 0x00000000", "1 Name 12 80004005", "1 Name 12 0x8000400",
          "1 Name 12 0x8000400g", "1 - forward kernel32.X", "1 Name forward nodot", " ",
          "1 Name alias", "1 Name alias x", "1 Name alias 0x1", "1 Name alias 1 extra"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(ParseList(std::string(line) + "\n").has_value());
    }
    // An alias shares the stub of a listed export that has one.
    for (const char* lines :
         {"1 Name alias 2\n", "1 Name alias 1\n", "1 A 4 0x00000000\n2 B alias 1\n3 C alias 2\n",
          "1 A forward kernel32.A\n2 B alias 1\n"}) {
        SCOPED_TRACE(lines);
        EXPECT_FALSE(ParseList(lines).has_value());
    }
}

TEST(ImportLibraryDeclarations, StdcallBytesFromDecoratedSymbols)
{
    const std::string nm =
        "dsound.o:\n00000000 I __imp__DirectSoundCreate@12\n00000000 T _DirectSoundCreate@12\n"
        "00000000 I __imp__timeGetTime@0\n00000000 I __imp__winmmDbgOut\n00000000 I __imp__Odd@x\n";
    const auto bytes = DecoratedArgBytes(nm);
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"DirectSoundCreate", 12}, {"timeGetTime", 0}, {"winmmDbgOut", 0}};
    EXPECT_EQ(bytes, expected);

    ExportTable table;
    table.ok = true;
    table.entries = {{1, "DirectSoundCreate", false, "", 0x1000},
                     {4, "DllCanUnloadNow", false, "", 0x1010},
                     {7, "Unknown", false, "", 0x1020},
                     {9, "", false, "", 0x1030},
                     {10, "", false, "", 0x1000}};
    const auto list = MakeList("dsound", table, bytes);
    const struct {
        uint32_t ordinal;
        const char* name;
        std::optional<uint32_t> argBytes;
        uint32_t failure;
        bool noted;
        std::optional<uint32_t> aliasOf;
        // clang-format off
    } expectedList[] = {
        {1,  "DirectSoundCreate", 12u,          0x80004005, false, {}},  // declared
        {4,  "DllCanUnloadNow",   0u,           1,          false, {}},  // known prototype
        {7,  "Unknown",           std::nullopt, 0,          false, {}},  // no reason known
        {9,  "",                  std::nullopt, 0,          false, {}},
        {10, "",                  12u,          0x80004005, true,  1u},  // DirectSoundCreate's code
        {11, "timeGetTime",       0u,           0,          true,  {}},  // the import library's only
        {12, "winmmDbgOut",       0u,           0,          true,  {}},
    };
    // clang-format on
    ASSERT_EQ(list.size(), std::size(expectedList));
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& e = expectedList[i];
        SCOPED_TRACE("entry " + std::to_string(i) + " " + e.name);
        EXPECT_EQ(list[i].ordinal, e.ordinal);
        EXPECT_EQ(list[i].name, e.name);
        EXPECT_EQ(list[i].argBytes, e.argBytes);
        EXPECT_EQ(list[i].failureValue, e.failure);
        EXPECT_EQ(!list[i].note.empty(), e.noted) << list[i].note;
        EXPECT_EQ(list[i].aliasOf, e.aliasOf);
    }
}

// Exports at one address of the table (winmm's own groups, and made-up ones where the
// declarations differ): one stub, that of the name the import library declares, else the first
// name, else the first ordinal; each export apart where one stand-in could not answer for all.
TEST(ImportLibraryDeclarations, OneStubForOneFunction)
{
    ExportTable table;
    table.ok = true;
    table.entries = {{2, "", false, "", 0xA0},
                     {5, "CloseDriver", false, "", 0xB0},
                     {8, "DrvClose", false, "", 0xB0},
                     {11, "DrvOpen", false, "", 0xC0},
                     {16, "OpenDriver", false, "", 0xC0},
                     {18, "PlaySound", false, "", 0xA0},
                     {19, "PlaySoundA", false, "", 0xA0},
                     {20, "PlaySoundW", false, "", 0xD0},
                     {30, "", false, "", 0xE0},
                     {31, "", false, "", 0xE0},
                     {40, "Narrow", false, "", 0xF0},
                     {41, "Wide", false, "", 0xF0},
                     {42, "", false, "", 0xF0},
                     {50, "waveOutOpen", false, "", 0x100},
                     {51, "timeBeginPeriod", false, "", 0x100}};
    const std::vector<std::pair<std::string, uint32_t>> declared = {
        {"CloseDriver", 12}, {"OpenDriver", 12}, {"PlaySound", 12},
        {"PlaySoundA", 12},  {"PlaySoundW", 12}, {"Narrow", 4},
        {"Wide", 8},         {"waveOutOpen", 4}, {"timeBeginPeriod", 4}};
    const auto list = MakeList("winmm", table, declared);
    const struct {
        uint32_t ordinal;
        std::optional<uint32_t> aliasOf;
        std::optional<uint32_t> argBytes;
        uint32_t failure;
        const char* note;  // the start of the note
        // clang-format off
    } expected[] = {
        {2,  18u, 12u,          0,  "the code of PlaySound"},  // before the declared name
        {5,  {},  12u,          0,  ""},
        {8,  5u,  12u,          0,  "the code of CloseDriver"},
        {11, 16u, 12u,          0,  "the code of OpenDriver"},  // the declared name comes later
        {16, {},  12u,          0,  ""},
        {18, {},  12u,          0,  ""},
        {19, 18u, 12u,          0,  "the code of PlaySound"},
        {20, {},  12u,          0,  ""},
        {30, {},  std::nullopt, 0,  "an unnamed internal entry"},
        {31, 30u, std::nullopt, 0,  "the code of ordinal 30"},
        {40, {},  4u,           0,  "one function (Narrow, Wide, ordinal 42) in Wine's DLL"},
        {41, {},  8u,           0,  "one function (Narrow, Wide, ordinal 42) in Wine's DLL"},
        {42, {},  4u,           0,  "the code of Narrow; one function"},
        {50, {},  4u,           1,  "one function (waveOutOpen, timeBeginPeriod)"},
        {51, {},  4u,           97, "one function (waveOutOpen, timeBeginPeriod)"},
    };
    // clang-format on
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE("ordinal " + std::to_string(e.ordinal) + " " + list[i].name);
        EXPECT_EQ(list[i].ordinal, e.ordinal);
        EXPECT_EQ(list[i].aliasOf, e.aliasOf);
        EXPECT_EQ(list[i].argBytes, e.argBytes);
        EXPECT_EQ(list[i].failureValue, e.failure);
        EXPECT_EQ(list[i].note.substr(0, std::string(e.note).size()), e.note) << list[i].note;
        if (std::string(e.note).empty()) {
            EXPECT_EQ(list[i].note, "");
        }
    }
    // The text form keeps the groups, and an alias reads back with its stub's stand-in.
    const auto parsed = ParseList(FormatList(list));
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE("ordinal " + std::to_string(list[i].ordinal));
        EXPECT_EQ((*parsed)[i].aliasOf, list[i].aliasOf);
        EXPECT_EQ((*parsed)[i].argBytes, list[i].argBytes);
        EXPECT_EQ((*parsed)[i].failureValue, list[i].failureValue);
    }
}

// The same two exports are listed under two DLL names to show that a reason depends on both DLL
// and name. In winmm only the nameless export has one, in d3d9 only DebugSetLevel.
TEST(ImportLibraryDeclarations, UnknownSizesHaveTheirReason)
{
    ExportTable table;
    table.ok = true;
    table.entries = {{3, "", false, "", 0x1000}, {11, "DebugSetLevel", false, "", 0x1020}};
    for (const char* dll : {"winmm", "d3d9"}) {
        SCOPED_TRACE(dll);
        // With no declarations passed in, neither export gets a size, so MakeList has to ask for a
        // reason for both.
        const auto list = MakeList(dll, table, {});
        ASSERT_EQ(list.size(), 2u);
        const bool ordinalOnlyKnown = std::string(dll) == "winmm";
        EXPECT_EQ(!list[0].note.empty(), ordinalOnlyKnown) << list[0].note;
        EXPECT_EQ(!list[1].note.empty(), !ordinalOnlyKnown) << list[1].note;
    }
}

// Several cases pin the order of the rules: waveOutGetNumDevs gives 0 where waveOutOpen gives 1,
// mmioRead gives 0xFFFFFFFF where mmioOpenA gives 0, and Direct3DCreate9 gives a null pointer
// where Direct3DCreate9Ex gives an error code.
TEST(FailureValues, TheRealFunctionsFailureWhereDefined)
{
    const struct {
        const char* dll;
        const char* name;
        uint32_t value;
        // clang-format off
    } cases[] = {
        {"dinput8", "DirectInput8Create", 0x80004005},   {"dsound", "DirectSoundCreate", 0x80004005},
        {"dsound", "DirectSoundEnumerateA", 0x80004005}, {"dsound", "DllCanUnloadNow", 1},
        {"dsound", "DllGetClassObject", 0x80040111},     {"d3d9", "Direct3DCreate9", 0},
        {"d3d8", "Direct3DCreate8", 0},                  {"d3d9", "Direct3DCreate9Ex", 0x8876086A},
        {"ddraw", "DirectDrawCreate", 0x80004005},       {"ddraw", "DirectDrawCreateEx", 0x80004005},
        {"winmm", "timeGetTime", 0},                     {"winmm", "timeBeginPeriod", 97},
        {"winmm", "waveOutOpen", 1},                     {"winmm", "waveOutGetNumDevs", 0},
        {"winmm", "joyGetPosEx", 1},                     {"winmm", "mciSendStringA", 257},
        {"winmm", "mmioRead", 0xFFFFFFFF},               {"winmm", "mmioOpenA", 0},
        {"winmm", "PlaySoundA", 0},                      {"version", "GetFileVersionInfoSizeW", 0},
        {"version", "VerInstallFileA", 0x00010000},      {"version", "VerQueryValueA", 0},
        {"version", "VerQueryValueIndexW", 0},           {"winmm", "wod32Message", 1},
        {"winmm", "mid32Message", 1},                    {"winmm", "mmDrvInstall", 0},
        {"winmm", "winmmDbgOut", 0},                     {"ddraw", "GetDDSurfaceLocal", 0x80004005},
        {"ddraw", "DDGetAttachedSurfaceLcl", 0x80004005},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dll) + "!" + c.name);
        EXPECT_EQ(FailureValue(c.dll, c.name), c.value);
    }
}

}  // namespace
}  // namespace aa::loader

int main(int argc, char** argv)
{
    // Runs before the count is checked, because it removes GoogleTest's own flags from argc and
    // argv; the two folders must be what remains.
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: export_list_test <exports folder> <Wine i386 DLL folder>\n");
        return 2;
    }
    aa::loader::exportsFolder = argv[1];
    aa::loader::wineFolder = argv[2];
    return RUN_ALL_TESTS();
}
