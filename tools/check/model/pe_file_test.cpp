/*
 * Tests the mapping of PE files on a small file built by hand. FileBuilder's constructor yields a
 * file that maps; a test takes a fresh one, overwrites fields at their offsets or resizes the
 * bytes, and hands the result to MapPeFile. Rejections are matched by a part of the error text, so
 * a file refused at a different check is noticed where the wording differs.
 */
#include "tools/check/model/pe_file.h"

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

namespace aa::check {
namespace {

// A small valid PE32 file: headers in the first 0x200 bytes, .text (raw 0x200 at 0x200, mapped
// at 0x1000 with virtual size 0x300) and .data (raw 0x100 at 0x400, mapped at 0x2000).
struct FileBuilder {
    // 0x500 is where the raw data of .data ends: 0x400 + 0x100.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x500, 0);
    static constexpr uint32_t nt = 0x80;
    // The data directories start 0x78 past the PE signature and take 16 entries of 8 bytes, so the
    // table lies at 0x80 + 0x78 + 0x80 = 0x178. Its two headers of 40 bytes end at 0x1C8, inside
    // the 0x200 bytes of headers.
    static constexpr uint32_t table = nt + 0x78 + 8 * 16;

    // Writes in the host's byte order, which fits the format on a little-endian machine. The
    // offset is not checked, so it must lie within the current size of `bytes`.
    void Put32(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void Put16(uint32_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
    // Fills one 40-byte section header; the name and the other fields it skips stay zero. A second
    // call for the same index replaces the first, which is how the tests move or resize a section.
    void Section(uint32_t index, uint32_t va, uint32_t vsize, uint32_t rawSize, uint32_t rawPtr,
                 uint32_t flags)
    {
        const uint32_t h = table + 40 * index;
        Put32(h + 8, vsize);
        Put32(h + 12, va);
        Put32(h + 16, rawSize);
        Put32(h + 20, rawPtr);
        Put32(h + 36, flags);
    }
    FileBuilder()
    {
        bytes[0] = 'M';
        bytes[1] = 'Z';
        Put32(0x3C, nt);
        Put32(nt, 0x00004550);
        Put16(nt + 4, 0x14C);
        Put16(nt + 6, 2);
        // The optional header's size has to agree with `table`: 0x80 + 24 + 0xE0 = 0x178.
        Put16(nt + 20, 0xE0);
        Put16(nt + 22, 0x0102);
        Put16(nt + 24, 0x10B);
        Put32(nt + 52, 0x400000);
        Put32(nt + 80, 0x3000);
        Put32(nt + 84, 0x200);
        Put32(nt + 0x74, 16);
        Section(0, 0x1000, 0x300, 0x200, 0x200, 0x60000020);
        Section(1, 0x2000, 0x80, 0x100, 0x400, 0xC0000040);
        // Each section gets its own nonzero filler, so a check can tell their data apart and from
        // zero fill.
        std::memset(&bytes[0x200], 0xCC, 0x200);
        std::memset(&bytes[0x400], 0xDD, 0x100);
    }
};

TEST(MapPeFile, LaysOutSectionsAtTheirVirtualAddressesZeroFilled)
{
    const MapResult r = MapPeFile(FileBuilder().bytes);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.image.imageBase, 0x400000u);
    ASSERT_EQ(r.image.memory.size(), 0x3000u);
    EXPECT_EQ(r.image.memory[0], 'M');
    EXPECT_EQ(r.image.memory[0x1000], 0xCC);
    // The 0x200 raw bytes of .text end at 0x11FF; its virtual size runs on to 0x12FF, and that
    // rest has to be zero.
    EXPECT_EQ(r.image.memory[0x11FF], 0xCC);
    EXPECT_EQ(r.image.memory[0x1200], 0x00) << "beyond SizeOfRawData is zero";
    EXPECT_EQ(r.image.memory[0x2000], 0xDD);
    EXPECT_EQ(r.image.memory[0x0FFF], 0x00);
}

TEST(MapPeFile, RejectsEveryKindOfBadFile)
{
    struct Row {
        const char* name;
        std::function<void(FileBuilder&)> spoil;
        const char* expected;  // part of the error text
    };
    // Some rows use values close to 2^32, whose sums would wrap in 32 bits and look valid. Cutting
    // the file at 0x450 leaves the headers whole but ends inside the raw data of .data, while
    // cutting it 50 bytes into the section table leaves the second header incomplete.
    const Row rows[] = {
        {"empty", [](FileBuilder& f) { f.bytes.clear(); }, "empty"},
        {"one byte", [](FileBuilder& f) { f.bytes.resize(1); }, "MZ"},
        {"not MZ", [](FileBuilder& f) { f.bytes[0] = 'X'; }, "MZ"},
        {"truncated DOS header", [](FileBuilder& f) { f.bytes.resize(0x3E); }, "DOS header"},
        {"e_lfanew outside", [](FileBuilder& f) { f.Put32(0x3C, 0x7FFFFFF0); }, "e_lfanew"},
        {"e_lfanew wraps", [](FileBuilder& f) { f.Put32(0x3C, 0xFFFFFFFE); }, "e_lfanew"},
        {"no PE signature", [](FileBuilder& f) { f.Put32(FileBuilder::nt, 0x1234); },
         "PE signature"},
        {"PE32+", [](FileBuilder& f) { f.Put16(FileBuilder::nt + 24, 0x20B); }, "64-bit"},
        {"unknown magic", [](FileBuilder& f) { f.Put16(FileBuilder::nt + 24, 0x107); }, "PE32"},
        {"other machine", [](FileBuilder& f) { f.Put16(FileBuilder::nt + 4, 0x8664); }, "i386"},
        {"truncated PE header", [](FileBuilder& f) { f.bytes.resize(FileBuilder::nt + 10); },
         "truncated"},
        {"absurd sections", [](FileBuilder& f) { f.Put16(FileBuilder::nt + 6, 0xFFFF); },
         "sections"},
        {"absurd directories", [](FileBuilder& f) { f.Put32(FileBuilder::nt + 0x74, 0x10000000); },
         "directories"},
        {"absurd image size", [](FileBuilder& f) { f.Put32(FileBuilder::nt + 80, 0xFFFFFFFF); },
         "SizeOfImage"},
        {"image smaller than headers", [](FileBuilder& f) { f.Put32(FileBuilder::nt + 80, 0x100); },
         "headers"},
        {"section table outside", [](FileBuilder& f) { f.bytes.resize(FileBuilder::table + 50); },
         "section table"},
        {"section past image", [](FileBuilder& f) { f.Section(1, 0x2F00, 0x200, 0x100, 0x400, 0); },
         "SizeOfImage"},
        {"section va wraps",
         [](FileBuilder& f) { f.Section(1, 0xFFFFFF00, 0x200, 0x100, 0x400, 0); }, "SizeOfImage"},
        {"raw data outside", [](FileBuilder& f) { f.Section(1, 0x2000, 0x80, 0x100, 0x480, 0); },
         "raw data"},
        {"raw pointer wraps",
         [](FileBuilder& f) { f.Section(1, 0x2000, 0x80, 0x100, 0xFFFFFF80, 0); }, "raw data"},
        {"truncated file", [](FileBuilder& f) { f.bytes.resize(0x450); }, "raw data"},
        {"overlapping sections",
         [](FileBuilder& f) { f.Section(1, 0x1200, 0x200, 0x100, 0x400, 0); }, "overlap"},
        {"section over the headers",
         [](FileBuilder& f) { f.Section(0, 0x100, 0x300, 0x200, 0x200, 0x60000020); }, "headers"},
    };
    for (const Row& row : rows) {
        // A new file for each row keeps one row's damage out of the next.
        FileBuilder f;
        row.spoil(f);
        const MapResult r = MapPeFile(f.bytes);
        EXPECT_FALSE(r.ok) << row.name;
        EXPECT_NE(r.error.find(row.expected), std::string::npos) << row.name << ": " << r.error;
    }
}

TEST(MapPeFile, NoExecutableSectionRegionIsBackedEvenPastSizeOfImage)
{
    // Only data sections: the plug-in's scan then ends at the last section's file offset plus
    // size, which here lies past SizeOfImage; the mapping must cover it.
    FileBuilder f;
    f.Section(0, 0x1000, 0x300, 0x200, 0x200, 0xC0000040);
    // The last section still fits, as 0x2000 + 0x100 = 0x2100, so the file is not refused for its
    // sections.
    f.Put32(FileBuilder::nt + 80, 0x2100);
    f.Section(1, 0x2000, 0x80, 0x100, 0x400, 0xC0000040);
    f.bytes.resize(0x2400);
    f.Section(1, 0x2000, 0x80, 0, 0x2300, 0xC0000040);  // no raw data; virtual size counts
    const MapResult r = MapPeFile(f.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    // The last section's file offset plus its virtual size is 0x2300 + 0x80 = 0x2380, past the
    // SizeOfImage of 0x2100, so the memory must have grown.
    EXPECT_GE(r.image.memory.size(), 0x2380u);
}

}  // namespace
}  // namespace aa::check
