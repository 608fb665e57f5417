// The PE reader over synthetic images: where the section table lies, how far a cut header
// reads, the two RVA translations, and the import walk.
#include "pe/pe_image.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/synthetic_pe.h"

namespace aa::pe {
namespace {

using test::BuildImage;
using test::kCode;
using test::kData;

constexpr uint32_t kNt = 0x80;  // e_lfanew of every synthetic image

void Put32(std::vector<uint8_t>& image, uint32_t at, uint32_t value)
{
    std::memcpy(&image[at], &value, 4);
}

Bytes View(const std::vector<uint8_t>& bytes)
{
    return {bytes.data(), bytes.size()};
}

// Windows' rule: the table follows the optional header, whatever NumberOfRvaAndSizes says.
TEST(PeSectionTable, FollowsTheOptionalHeaderNotTheDataDirectories)
{
    const struct {
        const char* name;
        uint32_t directories, optionalSize;
        uint64_t expected;
    } cases[] = {
        {"16 directories, 0xE0", 16, 0xE0, kNt + 0xF8},
        {"14 directories, 0xE0 (short array)", 14, 0xE0, kNt + 0xF8},
        {"2 directories, 0x70", 2, 0x70, kNt + 0x88},
        {"16 directories, 0xF0 (padding after them)", 16, 0xF0, kNt + 0x108},
    };
    for (const auto& c : cases) {
        const auto image = BuildImage(0x2000, {{0x1000, 0x100, 0x180, 0x400, kCode}}, c.directories,
                                      c.optionalSize);
        SectionTable table;
        ASSERT_TRUE(FindSectionTable(View(image), table)) << c.name;
        EXPECT_EQ(table.offset, c.expected) << c.name << ": table offset";
        EXPECT_EQ(table.count, 1u) << c.name;
        Section s;
        ASSERT_TRUE(ReadSection(View(image), table, 0, s)) << c.name;
        EXPECT_EQ(s.virtualAddress, 0x1000u) << c.name << ": VirtualAddress";
        EXPECT_EQ(s.rawSize, 0x180u) << c.name << ": SizeOfRawData";
        EXPECT_EQ(s.characteristics, kCode) << c.name << ": Characteristics";

        Image opened;
        ASSERT_TRUE(OpenImage(View(image), Layout::Mapped, opened)) << c.name;
        EXPECT_EQ(opened.sections.offset, c.expected) << c.name << ": OpenImage's table";
        EXPECT_EQ(opened.headers.directoryCount, c.directories) << c.name;
    }
}

// Each header stage cut off in turn: the status names the first stage that does not fit.
TEST(PeHeaders, ACutHeaderSaysWhereItEnds)
{
    const auto image = BuildImage(0x400, {});
    const struct {
        size_t length;
        HeaderStatus expected;
    } cases[] = {
        {0, HeaderStatus::NoDosHeader},
        {0x3F, HeaderStatus::TruncatedDosHeader},
        {kNt + 3, HeaderStatus::NtOutside},
        {kNt + 25, HeaderStatus::TruncatedFileHeader},
        {kNt + 0x77, HeaderStatus::TruncatedOptional},
        {kNt + 0x78, HeaderStatus::Ok},
    };
    for (const auto& c : cases) {
        NtHeaders headers;
        EXPECT_EQ(ReadNtHeaders({image.data(), c.length}, headers), c.expected)
            << "first " << c.length << " bytes";
    }
    auto unsigned_ = image;
    unsigned_[kNt] = 'N';
    NtHeaders headers;
    EXPECT_EQ(ReadNtHeaders(View(unsigned_), headers), HeaderStatus::NoSignature);
    ASSERT_EQ(ReadNtHeaders(View(image), headers), HeaderStatus::Ok);
    EXPECT_EQ(headers.machine, kMachineI386);
    EXPECT_EQ(headers.magic, kPe32Magic);
    EXPECT_EQ(headers.imageBase, 0x400000u);
    EXPECT_EQ(headers.sizeOfImage, 0x400u);
}

// A scrambled header never makes the table reach past the bytes it was read from.
TEST(PeSectionTable, ATableThatWouldReachPastTheBytesIsNone)
{
    auto image = BuildImage(0x200, {{0x1000, 0x100, 0x180, 0x400, kCode}});
    SectionTable table;
    EXPECT_TRUE(FindSectionTable({image.data(), kNt + 0xF8 + 40}, table));
    EXPECT_FALSE(FindSectionTable({image.data(), kNt + 0xF8 + 39}, table));
    const struct {
        const char* name;
        uint32_t at, value;
    } damage[] = {
        {"e_lfanew far outside", 0x3C, 0x7FFFFFF0},
        {"e_lfanew wrapping", 0x3C, 0xFFFFFFF8},
        {"SizeOfOptionalHeader 0xFFFF", kNt + 20, 0x0001FFFF},  // also one section
        {"65535 sections", kNt + 6, 0x00E0FFFF},
    };
    for (const auto& d : damage) {
        auto spoilt = image;
        Put32(spoilt, d.at, d.value);
        EXPECT_FALSE(FindSectionTable(View(spoilt), table)) << d.name;
    }
}

// A mapped image reads an RVA in place; a file reads it from the section's raw data.
TEST(PeOffsets, MappedAndFileLayoutsTranslateDifferently)
{
    // .text at 0x1000 (raw 0x400, 0x200 bytes, 0x800 in memory), .data at 0x2000 (raw 0x600).
    const auto image = BuildImage(
        0x3000, {{0x1000, 0x800, 0x200, 0x400, kCode}, {0x2000, 0x100, 0x100, 0x600, kData}});
    Image mapped, file;
    ASSERT_TRUE(OpenImage(View(image), Layout::Mapped, mapped));
    ASSERT_TRUE(OpenImage(View(image), Layout::File, file));
    const struct {
        uint32_t rva;
        bool mappedOk;
        uint64_t mappedOffset;
        bool fileOk;
        uint64_t fileOffset;
    } cases[] = {
        {0x1000, true, 0x1000, true, 0x400},
        {0x11FF, true, 0x11FF, true, 0x5FF},
        {0x1200, true, 0x1200, false, 0},  // zero-filled tail: not in the file
        {0x2080, true, 0x2080, true, 0x680},
        {0x0100, true, 0x0100, false, 0},  // the headers: in no section
        {0x3000, false, 0, false, 0},
    };
    for (const auto& c : cases) {
        uint64_t offset = 0;
        EXPECT_EQ(MappedOffsetOfRva(mapped, c.rva, offset), c.mappedOk) << std::hex << c.rva;
        if (c.mappedOk) {
            EXPECT_EQ(offset, c.mappedOffset) << "mapped 0x" << std::hex << c.rva;
        }
        EXPECT_EQ(FileOffsetOfRva(file, c.rva, offset), c.fileOk) << std::hex << c.rva;
        if (c.fileOk) {
            EXPECT_EQ(offset, c.fileOffset) << "file 0x" << std::hex << c.rva;
        }
    }
}

// Imports KERNEL32.dll and WINMM.dll (descriptors at 0x2000, names at 0x2100).
std::vector<uint8_t> ImportingImage()
{
    auto image = BuildImage(0x3000, {{0x1000, 0x2000, 0x2000, 0x1000, kData}});
    test::PutImports(image, {"KERNEL32.dll", "WINMM.dll"});
    return image;
}

std::vector<std::string> ImportNames(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> names;
    Image image;
    if (!OpenImage(View(bytes), Layout::Mapped, image)) {
        return {"(not opened)"};
    }
    VisitImportedDllNames(
        image,
        [](Text name, void* context) {
            static_cast<std::vector<std::string>*>(context)->emplace_back(name.data, name.length);
            return false;
        },
        &names);
    return names;
}

// Every descriptor's name in table order; one whose name lies outside the image is passed
// over, one running off the image's end is cut there; the visitor can end the walk early.
TEST(PeImports, VisitsEachDirectImportInTableOrder)
{
    using Names = std::vector<std::string>;
    EXPECT_EQ(ImportNames(ImportingImage()), (Names{"KERNEL32.dll", "WINMM.dll"}));

    auto outside = ImportingImage();
    Put32(outside, 0x2000 + 12, 0x9000);
    EXPECT_EQ(ImportNames(outside), (Names{"WINMM.dll"}));

    auto cut = ImportingImage();
    Put32(cut, 0x2000 + 20 + 12, 0x2FFB);
    std::memcpy(&cut[0x2FFB], "winmm", 5);
    EXPECT_EQ(ImportNames(cut), (Names{"KERNEL32.dll", "winmm"}));

    auto fewDirectories = ImportingImage();
    Put32(fewDirectories, kNt + kDirectoryCountField, 1);
    EXPECT_EQ(ImportNames(fewDirectories), Names{});

    const auto bytes = ImportingImage();
    Image image;
    ASSERT_TRUE(OpenImage(View(bytes), Layout::Mapped, image));
    int visits = 0;
    EXPECT_TRUE(VisitImportedDllNames(
        image, [](Text, void* context) { return ++*static_cast<int*>(context) == 1; }, &visits));
    EXPECT_EQ(visits, 1);
}

}  // namespace
}  // namespace aa::pe
