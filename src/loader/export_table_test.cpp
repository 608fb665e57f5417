// The export-table reader over synthetic PE files: named, ordinal-only, forwarded and data
// exports with an ordinal base above 1 and an unused slot; then files it must refuse.
#include "loader/export_table.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/synthetic_pe.h"

namespace aa::loader {
namespace {

using aa::test::BuildImage;

constexpr uint32_t kNt = 0x80;
// 0x78 is the 4-byte signature, the 20-byte file header and the 96 bytes of a PE32 optional header
// before its data directories, so this entry lies at 0xF8.
constexpr uint32_t kExportDirectory = kNt + 0x78;  // data directory 0

// Writes in the host's byte order without a range check, so at + 4 must lie within the image;
// memcpy allows an unaligned offset.
void Put32(std::vector<uint8_t>& image, uint32_t at, uint32_t value)
{
    std::memcpy(&image[at], &value, 4);
}

void Put16(std::vector<uint8_t>& image, uint32_t at, uint16_t value)
{
    std::memcpy(&image[at], &value, 2);
}

void PutText(std::vector<uint8_t>& image, uint32_t at, const char* text)
{
    std::memcpy(&image[at], text, std::strlen(text) + 1);
}

// Code at 0x1000, data at 0x2000, the export directory in .rdata at 0x3000 (raw = virtual).
// Ordinal base 7; slots: 0 code "Alpha", 1 unused, 2 code by ordinal only, 3 data "Table",
// 4 forwarded "Fwd" -> "OTHER.Target".
std::vector<uint8_t> ExportingFile()
{
    // As raw = virtual, one number serves both as the address stored in a table and as the offset
    // to write at.
    std::vector<uint8_t> image =
        BuildImage(0x4000, {{0x1000, 0x1000, 0x1000, 0x1000, aa::test::kCode},
                            {0x2000, 0x1000, 0x1000, 0x2000, aa::test::kData},
                            {0x3000, 0x1000, 0x1000, 0x3000, aa::test::kReadOnly}});
    const uint32_t dir = 0x3000;
    Put32(image, kExportDirectory, dir);
    // The size makes the directory span 0x3000 to 0x31FF, so slot 4's address 0x3100 falls inside
    // it and reads as a forwarder, not as data.
    Put32(image, kExportDirectory + 4, 0x200);
    Put32(image, dir + 16, 7);       // ordinal base
    Put32(image, dir + 20, 5);       // address slots
    Put32(image, dir + 24, 3);       // names
    Put32(image, dir + 28, 0x3040);  // address table
    Put32(image, dir + 32, 0x3060);  // name pointers
    Put32(image, dir + 36, 0x3070);  // name ordinals
    const uint32_t addresses[5] = {0x1010, 0, 0x1020, 0x2000, 0x3100};
    for (uint32_t i = 0; i < 5; ++i) {
        Put32(image, 0x3040 + 4 * i, addresses[i]);
    }
    // Name pointers sorted by name, as linkers write them.
    Put32(image, 0x3060, 0x3080);
    Put16(image, 0x3070, 0);
    PutText(image, 0x3080, "Alpha");
    Put32(image, 0x3064, 0x3090);
    // The stored index leaves out the ordinal base: slot 4 is ordinal 7 + 4 = 11. The names lead
    // to slots 0, 4 and 3, so a reader that took name order for slot order would fail.
    Put16(image, 0x3072, 4);
    PutText(image, 0x3090, "Fwd");
    Put32(image, 0x3068, 0x30A0);
    Put16(image, 0x3074, 3);
    PutText(image, 0x30A0, "Table");
    PutText(image, 0x3100, "OTHER.Target");
    return image;
}

TEST(ExportTable, ReadsEveryKindOfExportByOrdinal)
{
    const ExportTable table = ReadExportTable(ExportingFile());
    ASSERT_TRUE(table.ok) << table.error;
    // Five slots less the unused one. A mismatch ends the test here because the loop below indexes
    // four entries.
    ASSERT_EQ(table.entries.size(), 4u);
    const struct {
        uint32_t ordinal;
        const char* name;
        bool data;
        const char* forwarder;
    } expected[] = {{7, "Alpha", false, ""},
                    {9, "", false, ""},
                    {10, "Table", true, ""},
                    {11, "Fwd", false, "OTHER.Target"}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.entries[i].ordinal, expected[i].ordinal);
        EXPECT_EQ(table.entries[i].name, expected[i].name);
        EXPECT_EQ(table.entries[i].data, expected[i].data);
        EXPECT_EQ(table.entries[i].forwarder, expected[i].forwarder);
    }
}

TEST(ExportTable, FileWithoutExportsHasNone)
{
    std::vector<uint8_t> image = ExportingFile();
    // Only the address is cleared; the size stays 0x200, so a zero address alone has to mean no
    // exports.
    Put32(image, kExportDirectory, 0);
    const ExportTable table = ReadExportTable(image);
    EXPECT_TRUE(table.ok);
    EXPECT_TRUE(table.entries.empty());
}

TEST(ExportTable, RefusesBrokenFiles)
{
    // Some damages sit right at a limit: 6 names for 5 slots, slot index 5 when the last is 4, and
    // a cut at 0x100, just after data directory 0 but still inside the optional header.
    const struct {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"no MZ", [](std::vector<uint8_t>& f) { f[0] = 'X'; }},
        {"no PE signature", [](std::vector<uint8_t>& f) { f[kNt] = 'X'; }},
        {"PE32+", [](std::vector<uint8_t>& f) { Put16(f, kNt + 24, 0x020B); }},
        {"truncated", [](std::vector<uint8_t>& f) { f.resize(0x100); }},
        {"directory outside the file",
         [](std::vector<uint8_t>& f) { Put32(f, kExportDirectory, 0x9000); }},
        {"more names than slots", [](std::vector<uint8_t>& f) { Put32(f, 0x3000 + 24, 6); }},
        {"name index beyond the slots", [](std::vector<uint8_t>& f) { Put16(f, 0x3072, 5); }},
        {"name outside the file", [](std::vector<uint8_t>& f) { Put32(f, 0x3064, 0x7000); }},
        {"name without its end",
         [](std::vector<uint8_t>& f) {
             f.resize(0x4000);
             // Fills from "Fwd" to the end of the file, 0xF70 bytes, so no 0 is left to end that
             // name.
             std::memset(&f[0x3090], 'a', 0x4000 - 0x3090);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh file, so one damage cannot hide another.
        std::vector<uint8_t> file = ExportingFile();
        c.damage(file);
        const ExportTable table = ReadExportTable(file);
        EXPECT_FALSE(table.ok);
        // The message is not compared, so a case passes whichever check refuses the file.
        EXPECT_FALSE(table.error.empty());
    }
}

}  // namespace
}  // namespace aa::loader
