#include "loader/next_dll.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loader/loader_marker.h"

namespace aa::loader {
namespace {

void Put(std::vector<uint8_t>& file, size_t at, uint32_t value, size_t width)
{
    std::memcpy(&file[at], &value, width);
}

// A small sound image: MZ, e_lfanew 0x40, "PE\0\0", machine, characteristics, optional magic,
// 16 empty data directories, headers of 0x200 bytes and one section (raw 0x200 bytes at 0x200,
// mapped at 0x1000) in an image of 0x2000.
std::vector<uint8_t> Header(uint16_t machine, uint16_t characteristics, uint16_t magic)
{
    std::vector<uint8_t> file(0x400, 0);
    file[0] = 'M';
    file[1] = 'Z';
    file[0x3C] = 0x40;
    std::memcpy(&file[0x40], "PE\0\0", 4);
    Put(file, 0x44, machine, 2);
    Put(file, 0x46, 1, 2);     // one section
    Put(file, 0x54, 0xE0, 2);  // SizeOfOptionalHeader
    Put(file, 0x56, characteristics, 2);
    Put(file, 0x58, magic, 2);
    Put(file, 0x40 + 80, 0x2000, 4);  // SizeOfImage
    Put(file, 0x40 + 84, 0x200, 4);   // SizeOfHeaders
    Put(file, 0x40 + 116, 16, 4);     // NumberOfRvaAndSizes
    const size_t section = 0x40 + 24 + 0xE0;
    Put(file, section + 8, 0x200, 4);
    Put(file, section + 12, 0x1000, 4);
    Put(file, section + 16, 0x200, 4);
    Put(file, section + 20, 0x200, 4);
    return file;
}

const char* KindName(NextDllKind kind)
{
    switch (kind) {
        case NextDllKind::Usable:
            return "Usable";
        case NextDllKind::NotDll32:
            return "NotDll32";
        case NextDllKind::Malformed:
            return "Malformed";
        case NextDllKind::OwnLoader:
            return "OwnLoader";
    }
    return "?";
}

TEST(JudgeNextDll, Cases)
{
    std::vector<uint8_t> marked = Header(0x014C, 0x2102, 0x010B);
    std::memcpy(&marked[0x250], kLoaderMarker, sizeof kLoaderMarker);
    std::vector<uint8_t> markerAtEnd = Header(0x014C, 0x2102, 0x010B);
    markerAtEnd.insert(markerAtEnd.end(), kLoaderMarker, kLoaderMarker + sizeof kLoaderMarker);
    std::vector<uint8_t> unterminated = Header(0x014C, 0x2102, 0x010B);
    unterminated.insert(unterminated.end(), kLoaderMarker,
                        kLoaderMarker + sizeof kLoaderMarker - 1);
    std::vector<uint8_t> farHeader = Header(0x014C, 0x2102, 0x010B);
    farHeader[0x3C] = 0xF0;
    farHeader[0x3D] = 0x03;  // e_lfanew 0x3F0: the header's fields run past the end
    std::vector<uint8_t> importsOutside = Header(0x014C, 0x2102, 0x010B);
    Put(importsOutside, 0x40 + 128, 0x7FFF0000, 4);  // the import directory's RVA
    Put(importsOutside, 0x40 + 132, 0x28, 4);
    std::vector<uint8_t> truncated = Header(0x014C, 0x2102, 0x010B);
    truncated.resize(0x300);  // the section's raw data cut in half
    std::vector<uint8_t> markedAndTruncated = marked;
    markedAndTruncated.resize(0x300);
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
        {"imports outside the image", importsOutside,                  NextDllKind::Malformed},
        {"truncated",                 truncated,                       NextDllKind::Malformed},
        {"truncated copy of the loader", markedAndTruncated,           NextDllKind::Malformed},
        {"text file",                 {'n', 'o', 't', ' ', 'a', ' ', 'D', 'L', 'L'}, NextDllKind::NotDll32},
        {"empty",                     {},                              NextDllKind::NotDll32},
    };
    // clang-format on
    for (const auto& c : cases) {
        aa::pe::ImageJudgement image;
        const NextDllKind kind = JudgeNextDll(c.file.data(), c.file.size(), &image);
        EXPECT_EQ(kind, c.expected) << c.name << ": expected " << KindName(c.expected) << ", got "
                                    << KindName(kind) << " (" << ImageFaultText(image.fault) << ")";
        EXPECT_EQ(image.Sound(), c.expected == NextDllKind::Usable ||
                                     c.expected == NextDllKind::OwnLoader ||
                                     std::string(c.name) == "i386 executable")
            << c.name << ": " << ImageFaultText(image.fault);
    }
    aa::pe::ImageJudgement image;
    JudgeNextDll(importsOutside.data(), importsOutside.size(), &image);
    EXPECT_EQ(image.fault, aa::pe::ImageFault::DirectoryPastImage);
    EXPECT_EQ(image.index, 1u) << "the import directory";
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
