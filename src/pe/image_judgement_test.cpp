/*
 * Checks JudgeImageFile by breaking sound images one field at a time and comparing the reported
 * fault. Builder assembles a small DLL in memory, WithEveryDirectory fills in its export, TLS,
 * load configuration and delay-load directories, and each table case applies its change to a new
 * copy before judging. When ANYASPECT_WINE_PE_FOLDER is defined, the DLLs in that folder must be
 * judged sound, and version.dll gets the same one-change treatment for its imports, exports,
 * resources and relocations. Both tables depend on the unchanged image being sound, since
 * otherwise a fault could not be traced to the change.
 */
#include "pe/image_judgement.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace aa::pe {
namespace {

using File = std::vector<uint8_t>;

// Overwrites four bytes in place and never grows the file, so at + 4 must not exceed f.size().
// memcpy permits unaligned offsets and writes the host's byte order, which has to be little-endian
// to match PE fields.
void Put32(File& f, size_t at, uint32_t v)
{
    std::memcpy(&f[at], &v, 4);
}

void Put16(File& f, size_t at, uint16_t v)
{
    std::memcpy(&f[at], &v, 2);
}

// Used in failure messages, where the index tells apart two faults of the same kind, such as the
// same fault in two different sections.
std::string Describe(const ImageJudgement& j)
{
    return std::string(ImageFaultText(j.fault)) + " (index " + std::to_string(j.index) + ")";
}

// A small sound DLL: headers in 0x200 bytes, one section (.data, raw 0x400 at 0x200, mapped at
// 0x1000, image base 0x10000000) that holds whatever directory a case places at its offsets.
struct Builder {
    static constexpr uint32_t kNt = 0x80;
    static constexpr uint32_t kBase = 0x10000000;
    static constexpr uint32_t kData = 0x1000;  // the section's RVA
    // 0x200 bytes of headers plus 0x400 of section data. Everything starts as zero, so fields and
    // tables that are not set read as zero, and the lists placed later get their terminators from
    // this.
    File bytes = File(0x600, 0);

    Builder()
    {
        bytes[0] = 'M';
        bytes[1] = 'Z';
        Put32(bytes, 0x3C, kNt);
        Put32(bytes, kNt, kNtSignature);
        Put16(bytes, kNt + kMachineField, kMachineI386);
        Put16(bytes, kNt + kSectionCountField, 1);
        // 0xE0 is 96 bytes of fixed optional header fields plus 16 directories of 8 bytes, so it
        // must agree with the directory count of 16 written below.
        Put16(bytes, kNt + kOptionalHeaderSizeField, 0xE0);
        Put16(bytes, kNt + kCharacteristicsField, 0x2102);
        Put16(bytes, kNt + kMagicField, kPe32Magic);
        Put32(bytes, kNt + kImageBaseField, kBase);
        // The section ends at 0x1000 + 0x400 = 0x1400, which rounds up to 0x2000 in whole pages.
        // RVA 0x2000 is therefore the first one outside the image, a limit that several cases use.
        Put32(bytes, kNt + kSizeOfImageField, 0x2000);
        Put32(bytes, kNt + kSizeOfHeadersField, 0x200);
        Put32(bytes, kNt + kDirectoryCountField, 16);
        // The section table follows the optional header: 0x80 + 24 + 0xE0 = 0x178. Its one 40-byte
        // header ends at 0x1A0, inside the 0x200 bytes of headers.
        const uint32_t section = kNt + kOptionalHeader + 0xE0;
        Put32(bytes, section + kSectionVirtualSize, 0x400);
        Put32(bytes, section + kSectionVirtualAddress, kData);
        Put32(bytes, section + kSectionRawSize, 0x400);
        Put32(bytes, section + kSectionRawPointer, 0x200);
        Put32(bytes, section + kSectionCharacteristics, 0xC0000040);
    }
    // The section's bytes at `offset` (its RVA is kData + offset).
    void Data32(uint32_t offset, uint32_t v) { Put32(bytes, 0x200 + offset, v); }
    // Index must stay below 16. The entry for index 9 lies at 0x80 + 120 + 72 = 0x140, and index
    // 15 ends at 0x178, exactly where the section header begins.
    void Directory(uint32_t index, uint32_t rva, uint32_t size)
    {
        Put32(bytes, kNt + kDataDirectories + 8 * index, rva);
        Put32(bytes, kNt + kDataDirectories + 8 * index + 4, size);
    }
};

// A TLS directory at 0x100 with one callback; an export directory at 0x140 whose two names
// share its one address slot; a load configuration at 0x200 with its cookie and a safe handler
// table; one delay-load import at 0x300 whose tables lie at 0x380.
Builder WithEveryDirectory()
{
    // Export and delay-load fields hold RVAs, while TLS and load configuration fields hold virtual
    // addresses. That is why only the latter two add kBase; mixing them up would point outside the
    // image.
    Builder b;
    b.Directory(0, Builder::kData + 0x140, 0x60);
    b.Data32(0x140 + kExportFunctionCountField, 1);
    b.Data32(0x140 + kExportNameCountField, 2);
    b.Data32(0x140 + kExportAddressTableField, Builder::kData + 0x170);
    b.Data32(0x140 + kExportNameTableField, Builder::kData + 0x178);
    // The two 16-bit entries here stay zero, which sends both names to slot 0, the only slot there
    // is.
    b.Data32(0x140 + kExportOrdinalTableField, Builder::kData + 0x180);
    // RVA 0x1070 lies outside the export directory's range, 0x1140 to 0x11A0. An address inside
    // that range would mean a forwarder string instead of a function.
    b.Data32(0x170, Builder::kData + 0x70);  // the function
    b.Data32(0x178, Builder::kData + 0x190);
    b.Data32(0x17C, Builder::kData + 0x194);
    // Stored little-endian, the 32-bit value is the letter followed by three zero bytes, so it is
    // a complete terminated string.
    b.Data32(0x190, 'a');
    b.Data32(0x194, 'b');
    b.Directory(9, Builder::kData + 0x100, 24);
    b.Data32(0x100, Builder::kBase + Builder::kData + 0x40);  // raw data start
    b.Data32(0x104, Builder::kBase + Builder::kData + 0x48);  // end
    b.Data32(0x108, Builder::kBase + Builder::kData + 0x50);  // index
    b.Data32(0x10C, Builder::kBase + Builder::kData + 0x60);  // callbacks
    b.Data32(0x60, Builder::kBase + Builder::kData + 0x70);   // the one callback, then 0
    // 0x48 bytes reach just past the handler count at 0x244, the last field set. The directory's
    // own size field, written next, carries the same value.
    b.Directory(10, Builder::kData + 0x200, 0x48);
    b.Data32(0x200, 0x48);
    b.Data32(0x23C, Builder::kBase + Builder::kData + 0x80);  // security cookie
    b.Data32(0x240, Builder::kBase + Builder::kData + 0x90);  // safe handlers
    b.Data32(0x244, 2);
    // 64 bytes hold two 32-byte descriptors: the one filled in here and an all-zero one that ends
    // the list.
    b.Directory(13, Builder::kData + 0x300, 64);
    b.Data32(0x300, 1);                       // RVAs
    b.Data32(0x304, Builder::kData + 0x3C0);  // name
    b.Data32(0x308, Builder::kData + 0x3A0);  // handle
    b.Data32(0x30C, Builder::kData + 0x380);  // address table
    b.Data32(0x310, Builder::kData + 0x390);  // name table: one ordinal, then 0
    // The high bit marks an import by ordinal, here number 1, so the entry refers to no name
    // string.
    b.Data32(0x390, 0x80000001);
    // The 11 bytes are ten characters and the terminating zero.
    std::memcpy(&b.bytes[0x200 + 0x3C0], "helper.dll", 11);
    return b;
}

// The control for the table below: if this image were refused, its cases would prove nothing.
TEST(JudgeImageFile, ASoundImageWithEveryDirectoryIsSound)
{
    const Builder b = WithEveryDirectory();
    const ImageJudgement j = JudgeImageFile({b.bytes.data(), b.bytes.size()});
    EXPECT_TRUE(j.Sound()) << Describe(j);
}

TEST(JudgeImageFile, OneFieldChangedInTheHeadersOrADirectory)
{
    // The captureless lambdas below can use these two names only because they are constants read
    // by value.
    constexpr uint32_t kNt = Builder::kNt;
    constexpr uint32_t kBase = Builder::kBase;
    // Some cases miss by very little. A delay-load name table at 0x1FFE has its first 4-byte entry
    // end at 0x2002, two bytes past the image. The cookie at kBase + 0x2000 is the first address
    // outside. A handler count of 0x1000 makes a 0x4000-byte table from RVA 0x1090. The index is
    // expected for malformed TLS, load configuration and delay-load directories too, as 9, 10 and
    // 13.
    const struct {
        const char* name;
        std::function<void(Builder&)> change;
        ImageFault fault;
        uint32_t index;
    } cases[] = {
        {"machine AMD64", [](Builder& b) { Put16(b.bytes, kNt + kMachineField, 0x8664); },
         ImageFault::NotI386, 0},
        {"PE32+ magic", [](Builder& b) { Put16(b.bytes, kNt + kMagicField, kPe32PlusMagic); },
         ImageFault::Pe32Plus, 0},
        {"no MZ", [](Builder& b) { b.bytes[0] = 'X'; }, ImageFault::NoDosHeader, 0},
        {"e_lfanew past the end", [](Builder& b) { Put32(b.bytes, 0x3C, 0x10000); },
         ImageFault::NtOutside, 0},
        {"17 data directories", [](Builder& b) { Put32(b.bytes, kNt + kDirectoryCountField, 17); },
         ImageFault::TooManyDirectories, 0},
        {"97 sections", [](Builder& b) { Put16(b.bytes, kNt + kSectionCountField, 97); },
         ImageFault::TooManySections, 0},
        {"SizeOfImage over the headers' end",
         [](Builder& b) { Put32(b.bytes, kNt + kSizeOfImageField, 0x100); },
         ImageFault::HeadersPastImage, 0},
        {"SizeOfImage cuts the section",
         [](Builder& b) { Put32(b.bytes, kNt + kSizeOfImageField, 0x1200); },
         ImageFault::SectionPastImage, 1},
        {"section raw data past the file", [](Builder& b) { b.bytes.resize(0x400); },
         ImageFault::SectionRawPastFile, 1},
        {"section over the headers",
         [](Builder& b) {
             // 0x100 is below SizeOfHeaders, 0x200, yet the section still ends inside the image,
             // so the overlap is the fault to report. The directories now lie outside the moved
             // section, but the section fault must come first.
             Put32(b.bytes, kNt + kOptionalHeader + 0xE0 + kSectionVirtualAddress, 0x100);
         },
         ImageFault::SectionOverHeaders, 1},
        {"import directory outside the image", [](Builder& b) { b.Directory(1, 0x7FFF0000, 0x28); },
         ImageFault::DirectoryPastImage, 1},
        {"export directory running past the image",
         [](Builder& b) { b.Directory(0, Builder::kData, 0x10000); },
         ImageFault::DirectoryPastImage, 0},
        {"export name outside the image", [](Builder& b) { b.Data32(0x17C, 0x3000); },
         ImageFault::ExportsMalformed, 0},
        {"exported function outside the image", [](Builder& b) { b.Data32(0x170, 0x2000); },
         ImageFault::ExportsMalformed, 0},
        {"TLS index outside the image", [](Builder& b) { b.Data32(0x108, kBase + 0x5000); },
         ImageFault::TlsMalformed, 9},
        {"TLS callback outside the image", [](Builder& b) { b.Data32(0x60, 0x401000); },
         ImageFault::TlsMalformed, 9},
        {"TLS end before its start", [](Builder& b) { b.Data32(0x104, kBase); },
         ImageFault::TlsMalformed, 9},
        {"security cookie outside the image", [](Builder& b) { b.Data32(0x23C, kBase + 0x2000); },
         ImageFault::LoadConfigMalformed, 10},
        {"safe handler table running past the image", [](Builder& b) { b.Data32(0x244, 0x1000); },
         ImageFault::LoadConfigMalformed, 10},
        {"load configuration's own size past the image",
         [](Builder& b) { b.Data32(0x200, 0x10000); }, ImageFault::LoadConfigMalformed, 10},
        {"delay-load name outside the image", [](Builder& b) { b.Data32(0x304, 0x9000); },
         ImageFault::DelayImportsMalformed, 13},
        {"delay-load name table running past the image",
         [](Builder& b) { b.Data32(0x310, 0x1FFE); }, ImageFault::DelayImportsMalformed, 13},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so changes do not add up.
        Builder b = WithEveryDirectory();
        c.change(b);
        const ImageJudgement j = JudgeImageFile({b.bytes.data(), b.bytes.size()});
        EXPECT_EQ(j.fault, c.fault) << c.name << ": expected \"" << ImageFaultText(c.fault)
                                    << "\", got \"" << Describe(j) << "\"";
        EXPECT_EQ(j.index, c.index) << c.name;
    }
    EXPECT_EQ(JudgeImageFile({}).fault, ImageFault::Empty);
    // NotI386 is the last fault in the foreign range, so this pins its upper end.
    EXPECT_TRUE(IsForeignImage(ImageFault::NotI386));
    EXPECT_FALSE(IsForeignImage(ImageFault::DirectoryPastImage));
}

#ifdef ANYASPECT_WINE_PE_FOLDER
uint32_t Get32(const File& f, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, &f[at], 4);
    return v;
}

File ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Throws if the file does not exist, which fails the test instead of judging an empty buffer.
    File bytes(std::filesystem::file_size(path));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The file offset of an RVA in a real DLL, through the reader's own section walk.
size_t FileOffset(const File& f, uint32_t rva)
{
    // Opens the bytes as they are at the time of the call, so a case must look up its offset while
    // the headers are still intact. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    Image image;
    uint64_t offset = 0;
    EXPECT_TRUE(OpenImage({f.data(), f.size()}, Layout::File, image));
    EXPECT_TRUE(FileOffsetOfRva(image, rva, offset)) << std::hex << rva;
    return static_cast<size_t>(offset);
}

// Every i386 DLL that Wine ships is a DLL that loads: none is refused.
TEST(JudgeImageFile, EveryWineDllIsSound)
{
    size_t judged = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ANYASPECT_WINE_PE_FOLDER)) {
        if (entry.path().extension() != ".dll") {
            continue;
        }
        const File f = ReadFile(entry.path());
        const ImageJudgement j = JudgeImageFile({f.data(), f.size()});
        EXPECT_TRUE(j.Sound()) << entry.path().filename() << ": " << Describe(j);
        ++judged;
    }
    // Keeps the test from passing on a folder that holds few or no DLLs.
    EXPECT_GT(judged, 100u);
}

// One field of a real DLL (imports, exports, resources, relocations) changed at a time.
TEST(JudgeImageFile, OneFieldOfARealDllChanged)
{
    const File original = ReadFile(std::filesystem::path(ANYASPECT_WINE_PE_FOLDER) / "version.dll");
    ASSERT_GT(original.size(), 0x400u);
    // Without a sound starting point, the faults below could not be put down to the changes.
    ASSERT_TRUE(JudgeImageFile({original.data(), original.size()}).Sound());
    NtHeaders nt;
    ASSERT_EQ(ReadNtHeaders({original.data(), original.size()}, nt), HeaderStatus::Ok);
    const auto directory = [&](uint32_t index) {
        return size_t{nt.offset} + kDataDirectories + size_t{kDataDirectorySize} * index;
    };
    // These are RVAs, not file offsets, so the cases pass them through FileOffset before writing.
    // The cases need version.dll to have all four directories.
    const uint32_t imports = Get32(original, directory(kImportDirectory));
    const uint32_t exports = Get32(original, directory(kExportDirectory));
    const uint32_t resources = Get32(original, directory(kResourceDirectory));
    const uint32_t relocations = Get32(original, directory(5));
    // As an RVA this is the first byte past the image, so size itself is the smallest value that
    // lies outside.
    const uint32_t size = nt.sizeOfImage;
    const struct {
        const char* name;
        std::function<void(File&)> change;
        ImageFault fault;
    } cases[] = {
        {"import directory outside the image",
         [&](File& f) { Put32(f, directory(kImportDirectory), 0x7FFF0000); },
         ImageFault::DirectoryPastImage},
        {"first import's name outside the image",
         [&](File& f) { Put32(f, FileOffset(f, imports) + kImportNameField, size + 0x100); },
         ImageFault::ImportsMalformed},
        {"first import's name table outside the image",
         [&](File& f) { Put32(f, FileOffset(f, imports), size); }, ImageFault::ImportsMalformed},
        {"first import's first name outside the image",
         [&](File& f) {
             // The descriptor's first field is the RVA of its name table, whose first entry is
             // then replaced. size - 1 is still inside the image, but the two-byte hint that
             // precedes an imported name would run past its end.
             const uint32_t table = Get32(f, FileOffset(f, imports));
             Put32(f, FileOffset(f, table), size - 1);
         },
         ImageFault::ImportsMalformed},
        {"export name table outside the image",
         [&](File& f) { Put32(f, FileOffset(f, exports) + kExportNameTableField, size); },
         ImageFault::ExportsMalformed},
        {"absurd export count",
         [&](File& f) { Put32(f, FileOffset(f, exports) + kExportFunctionCountField, 0x20000); },
         ImageFault::ExportsMalformed},
        {"resource subdirectory past the directory",
         [&](File& f) {
             // Skips the 16-byte directory header and the first half of the first entry. The high
             // bit makes the entry a subdirectory, and the remaining 0xFFF0 is an offset from the
             // start of the resource directory, not an RVA.
             Put32(f, FileOffset(f, resources) + kResourceEntries + 4,
                   kResourceSubdirectory | 0xFFF0);
         },
         ImageFault::ResourcesMalformed},
        {"relocation block of 6 bytes",
         [&](File& f) { Put32(f, FileOffset(f, relocations) + 4, 6); },
         ImageFault::RelocationsMalformed},
        {"relocation page outside the image",
         [&](File& f) { Put32(f, FileOffset(f, relocations), size); },
         ImageFault::RelocationsMalformed},
        {"truncated to half", [&](File& f) { f.resize(f.size() / 2); },
         ImageFault::SectionRawPastFile},
    };
    for (const auto& c : cases) {
        // The original stays untouched because the RVAs above were read from it. This table has no
        // index column, so only the fault is compared.
        File f = original;
        c.change(f);
        const ImageJudgement j = JudgeImageFile({f.data(), f.size()});
        EXPECT_EQ(j.fault, c.fault) << c.name << ": expected \"" << ImageFaultText(c.fault)
                                    << "\", got \"" << Describe(j) << "\"";
    }
}
#endif

}  // namespace
}  // namespace aa::pe
