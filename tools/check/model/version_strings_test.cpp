/*
 * Runs ReadVersionStrings over a real PE file and IdentifyModule over string maps written out by
 * hand. MapPeFile lays the file out as a mapped image, and ReaderOf serves that image up to a
 * chosen limit, so one file stands for both a whole module and one whose end cannot be read. The
 * first two tests take the file's path from gPeFile, which main must set before RUN_ALL_TESTS. The
 * identity cases need no file.
 */
#include "tools/check/model/version_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "loader/loader_marker.h"
#include "tools/check/model/pe_file.h"

namespace aa::check {
namespace {

std::string gPeFile;  // a PE file with a version resource (the first argument)

MappedImage MapFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const MapResult mapped = MapPeFile(
        std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    // A failed mapping is recorded against the running test without leaving the function: gtest's
    // ASSERT macros cannot be used where a value is returned.
    EXPECT_TRUE(mapped.ok) << path << ": " << mapped.error;
    return mapped.image;
}

// A reader of the first `limit` bytes of the image; it fails the test on a read outside them.
ImageReader ReaderOf(const MappedImage& image, size_t limit, bool& outside)
{
    // The reader holds the image and the flag by reference, so both must outlive it.
    return [&image, limit, &outside](uint32_t rva, void* out, uint32_t size) {
        // Subtracting after the first comparison keeps the sum from wrapping: with limit 509, rva
        // 500 and size 10, the 9 bytes left are too few and the read is refused.
        if (rva > limit || limit - rva < size) {
            return false;
        }
        if (rva + size > image.memory.size()) {
            outside = true;
            return false;
        }
        std::memcpy(out, image.memory.data() + rva, size);
        return true;
    };
}

TEST(VersionStrings, ReadsTheStringTableOfARealFile)
{
    const MappedImage image = MapFile(gPeFile);
    bool outside = false;
    const auto strings = ReadVersionStrings(ReaderOf(image, image.memory.size(), outside));
    EXPECT_FALSE(outside);
    // Stops the test here, since at() below throws for a missing key.
    ASSERT_TRUE(strings.count("OriginalFilename")) << gPeFile << ": no OriginalFilename";
    EXPECT_EQ(strings.at("OriginalFilename"), "kernel32.dll");
    EXPECT_EQ(strings.at("FileDescription"), "Wine kernel DLL");
    EXPECT_EQ(IdentifyModule(strings), ModuleIdentity::Other);
}

TEST(VersionStrings, AnyCutOfTheImageGivesFewerStringsNeverAWrongOne)
{
    const MappedImage image = MapFile(gPeFile);
    bool outside = false;
    const auto whole = ReadVersionStrings(ReaderOf(image, image.memory.size(), outside));
    // 509 is odd, so the cuts (0, 509, 1018, ...) drift across the power-of-two boundaries of
    // pages and sections. A cut that lacks the resource directory's last byte gives an empty map,
    // which passes.
    for (size_t limit = 0; limit < image.memory.size(); limit += 509) {
        const auto cut = ReadVersionStrings(ReaderOf(image, limit, outside));
        for (const auto& [key, value] : cut) {
            ASSERT_TRUE(whole.count(key)) << "cut at " << limit << ": unknown key " << key;
            EXPECT_EQ(whole.at(key), value) << "cut at " << limit << ", " << key;
        }
    }
    EXPECT_FALSE(outside);
}

TEST(VersionStrings, IdentifiesThePlugInAndTheLoaderByContent)
{
    using Strings = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Strings strings;
        ModuleIdentity identity;
    };
    // ProductName is compared first, then the loader's marker, then OriginalFilename: the loader's
    // dinput8.dll is not looked at once its marker matches.
    const Case cases[] = {
        {"the plug-in under another file name",
         {{"ProductName", "AnyAspect"}, {"OriginalFilename", "anyaspect.asi"}},
         ModuleIdentity::Plugin},
        {"the project's loader",
         {{"ProductName", "AnyAspect"},
          {"FileDescription", aa::loader::kLoaderMarker},
          {"OriginalFilename", "dinput8.dll"}},
         ModuleIdentity::OwnLoader},
        {"the checker",
         {{"ProductName", "AnyAspect"}, {"OriginalFilename", "anyaspect-check.exe"}},
         ModuleIdentity::Other},
        {"another product named like the plug-in",
         {{"ProductName", "Other fix"}, {"OriginalFilename", "anyaspect.asi"}},
         ModuleIdentity::Other},
        {"no version resource", {}, ModuleIdentity::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IdentifyModule(c.strings), c.identity) << c.name;
    }
}

}  // namespace
}  // namespace aa::check

int main(int argc, char** argv)
{
    // InitGoogleTest takes its own flags out of argv and lowers argc, so the count below sees only
    // what is left.
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: version_strings_test <PE file with a version resource>\n");
        return 2;
    }
    aa::check::gPeFile = argv[1];
    return RUN_ALL_TESTS();
}
