// The import check over synthetic images: a name among several descriptors in any case, a
// name only in the delay-load directory, and images too broken to answer yes. The walk
// itself is tested with the PE reader (pe/pe_image_test.cpp).
#include "loader/import_names.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "support/synthetic_pe.h"

namespace aa::loader {
namespace {

constexpr uint32_t kNt = 0x80;
constexpr uint32_t kImportDirectory = kNt + 0x78 + 8;  // data directory 1, as PutImports has it
constexpr uint32_t kDelayImportDirectory = kNt + 0x78 + 8 * 13;

void Put32(std::vector<uint8_t>& image, uint32_t at, uint32_t value)
{
    std::memcpy(&image[at], &value, 4);
}

// Imports KERNEL32.dll and WINMM.dll (descriptors at 0x2000, names at 0x2100); dsound.dll only
// delay-loaded.
std::vector<uint8_t> ImportingImage()
{
    std::vector<uint8_t> image =
        aa::test::BuildImage(0x3000, {{0x1000, 0x2000, 0x2000, 0x1000, aa::test::kData}});
    aa::test::PutImports(image, {"KERNEL32.dll", "WINMM.dll"});
    Put32(image, kDelayImportDirectory, 0x2400);
    std::memcpy(&image[0x2480], "dsound.dll", 11);
    Put32(image, 0x2400 + 4, 0x2480);
    return image;
}

TEST(ImportNames, FindsDirectImportsInAnyCase)
{
    const std::vector<uint8_t> image = ImportingImage();
    const struct {
        const char* name;
        bool imported;
    } cases[] = {
        {"winmm.dll", true},   {"WINMM.DLL", true},   {"kernel32.dll", true}, {"winmm", false},
        {"winmm.dll2", false}, {"dsound.dll", false}, {"dinput8.dll", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImportsDllDirectly(image.data(), image.size(), c.name), c.imported);
    }
}

TEST(ImportNames, BrokenImagesImportNothing)
{
    const struct {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"no MZ", [](std::vector<uint8_t>& i) { i[1] = 0; }},
        {"no PE signature", [](std::vector<uint8_t>& i) { i[kNt + 1] = 0; }},
        {"headers beyond the image", [](std::vector<uint8_t>& i) { Put32(i, 0x3C, 0x7FFFFFF0); }},
        {"no import directory", [](std::vector<uint8_t>& i) { Put32(i, kImportDirectory, 0); }},
        {"too few data directories", [](std::vector<uint8_t>& i) { Put32(i, kNt + 0x74, 1); }},
        {"descriptors beyond the image",
         [](std::vector<uint8_t>& i) { Put32(i, kImportDirectory, 0x2FF8); }},
        {"name beyond the image",
         [](std::vector<uint8_t>& i) { Put32(i, 0x2000 + 20 + 12, 0x9000); }},
        {"name running off the end",
         [](std::vector<uint8_t>& i) {
             Put32(i, 0x2000 + 20 + 12, 0x2FFB);
             std::memcpy(&i[0x2FFB], "winmm", 5);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = ImportingImage();
        c.damage(image);
        EXPECT_FALSE(ImportsDllDirectly(image.data(), image.size(), "winmm.dll"));
    }
}

}  // namespace
}  // namespace aa::loader
