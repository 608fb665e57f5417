/*
 * Feeds hand-built byte images to JudgeNextDll and file names to NextDllName, then compares the
 * results with tables. Header supplies a valid-looking image, and the cases vary its header
 * values, move its header offset or add kLoaderMarker. KindName only serves the failure messages.
 * No file is read from disk, so the verdicts depend on the bytes alone.
 */
#include "loader/next_dll.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loader/loader_marker.h"

namespace aa::loader {
namespace {

// A minimal PE header: MZ, e_lfanew 0x40, "PE\0\0", machine, characteristics, optional magic.
std::vector<uint8_t> Header(uint16_t machine, uint16_t characteristics, uint16_t magic)
{
    // Zero filling leaves every field not set below at 0, and the size of 0x200 leaves room behind
    // the header for a marker.
    std::vector<uint8_t> file(0x200, 0);
    file[0] = 'M';
    file[1] = 'Z';
    file[0x3C] = 0x40;
    std::memcpy(&file[0x40], "PE\0\0", 4);
    // The fields are counted from the signature at 0x40: machine at +4, characteristics at +0x16,
    // and magic at +0x18, the start of the optional header.
    std::memcpy(&file[0x44], &machine, 2);
    std::memcpy(&file[0x56], &characteristics, 2);
    std::memcpy(&file[0x58], &magic, 2);
    return file;
}

const char* KindName(NextDllKind kind)
{
    switch (kind) {
        case NextDllKind::Usable:
            return "Usable";
        case NextDllKind::NotDll32:
            return "NotDll32";
        case NextDllKind::OwnLoader:
            return "OwnLoader";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

TEST(JudgeNextDll, Cases)
{
    // Characteristics 0x2102 contains the DLL bit 0x2000; the executable case passes 0x0102, the
    // same value without it.
    std::vector<uint8_t> marked = Header(0x014C, 0x2102, 0x010B);
    std::memcpy(&marked[0x150], kLoaderMarker, sizeof kLoaderMarker);
    // The marker ends exactly at the file's end, so a search that stops one position early would
    // miss it.
    std::vector<uint8_t> markerAtEnd = Header(0x014C, 0x2102, 0x010B);
    markerAtEnd.insert(markerAtEnd.end(), kLoaderMarker, kLoaderMarker + sizeof kLoaderMarker);
    // Dropping the last marker byte leaves a prefix at the end of the file, which must neither
    // match nor draw a read past the buffer.
    std::vector<uint8_t> unterminated = Header(0x014C, 0x2102, 0x010B);
    unterminated.insert(unterminated.end(), kLoaderMarker,
                        kLoaderMarker + sizeof kLoaderMarker - 1);
    // With the header at 0x1F0, magic would lie at 0x208, beyond the 0x200 bytes of the file.
    std::vector<uint8_t> farHeader = Header(0x014C, 0x2102, 0x010B);
    farHeader[0x3C] = 0xF0;
    farHeader[0x3D] = 0x01;  // e_lfanew 0x1F0: the header's fields run past the end
    // clang-format off
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        NextDllKind expected;
    } cases[] = {
        {"i386 DLL",                  Header(0x014C, 0x2102, 0x010B), NextDllKind::Usable},
        {"i386 DLL with the marker",  marked,                          NextDllKind::OwnLoader},
        {"marker as the last bytes",  markerAtEnd,                     NextDllKind::OwnLoader},
        {"marker without its 0",      unterminated,                    NextDllKind::Usable},
        {"x64 DLL",                   Header(0x8664, 0x2022, 0x020B), NextDllKind::NotDll32},
        {"i386 with PE32+ magic",     Header(0x014C, 0x2102, 0x020B), NextDllKind::NotDll32},
        {"i386 executable",           Header(0x014C, 0x0102, 0x010B), NextDllKind::NotDll32},
        {"header past the end",       farHeader,                       NextDllKind::NotDll32},
        {"text file",                 {'n', 'o', 't', ' ', 'a', ' ', 'D', 'L', 'L'}, NextDllKind::NotDll32},
        {"empty",                     {},                              NextDllKind::NotDll32},
    };
    // clang-format on
    for (const auto& c : cases) {
        // For the empty case the size is 0 and data() may be null, so the size has to be checked
        // before any byte is read.
        const NextDllKind kind = JudgeNextDll(c.file.data(), c.file.size());
        EXPECT_EQ(kind, c.expected)
            << c.name << ": expected " << KindName(c.expected) << ", got " << KindName(kind);
    }
}

TEST(NextDllName, ReplacesTheLastExtension)
{
    // The dot in the folder My.Game is not an extension, so the name without one gets the suffix
    // appended; the upper-case DLL keeps its case.
    const struct {
        std::u16string loader;
        std::u16string expected;
    } cases[] = {
        {u"d3d9.dll", u"d3d9.next.dll"},
        {u"C:\\Games\\My.Game\\DInput8.DLL", u"C:\\Games\\My.Game\\DInput8.next.DLL"},
        {u"C:\\Games\\My.Game\\dinput8", u"C:\\Games\\My.Game\\dinput8.next.dll"},
    };
    for (const auto& c : cases) {
        char16_t out[64];
        ASSERT_TRUE(NextDllName(c.loader.c_str(), out, 64));
        EXPECT_EQ(std::u16string(out), c.expected);
    }
    char16_t small[13];  // "d3d9.next.dll" needs 14 with its 0
    EXPECT_FALSE(NextDllName(u"d3d9.dll", small, 13));
    char16_t exact[14];
    EXPECT_TRUE(NextDllName(u"d3d9.dll", exact, 14));
    EXPECT_EQ(std::u16string(exact), u"d3d9.next.dll");
}

}  // namespace
}  // namespace aa::loader
