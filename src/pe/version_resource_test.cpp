// The version resource walk over a synthetic file with a resource section, its damaged forms,
// and over a real DLL that Wine installs (not one written here).
#include "pe/version_resource.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/synthetic_pe.h"

namespace aa::pe {
namespace {

constexpr uint32_t kNt = 0x80;
constexpr uint32_t kResourceRva = 0x2000;
constexpr uint32_t kResourceRaw = 0x400;
// The three directories and the 16-byte data entry fill 0x00 to 0x57 of the section, so a block
// placed lower than 0x58 would overwrite them.
constexpr uint32_t kBlockAt = 0x60;  // of the resource section

using Block = std::vector<uint8_t>;

// Copies the value in the host's byte order, which matches the file's on a little-endian machine.
// `at` may be unaligned, but the bytes must already exist, as nothing here grows the buffer.
void Put16(Block& b, size_t at, uint16_t v)
{
    std::memcpy(&b[at], &v, 2);
}

void Put32(Block& b, size_t at, uint32_t v)
{
    std::memcpy(&b[at], &v, 4);
}

void Pad4(Block& b)
{
    // Rounds up to a multiple of four: 38 bytes become 40, while 40 stay 40.
    b.resize((b.size() + 3) & ~size_t{3}, 0);
}

// Widens each character with a zero high byte, so it suits ASCII only, and ends with a two-byte
// NUL.
void AppendUtf16(Block& b, const std::string& ascii)
{
    for (char c : ascii) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(0);
    }
    b.push_back(0);
    b.push_back(0);
}

// One node of a version block: header, key, value, children, each aligned to 32 bits.
Block Node(const std::string& key, uint16_t type, const Block& value, uint16_t valueLength,
           const std::vector<Block>& children = {})
{
    Block b(6, 0);
    AppendUtf16(b, key);
    Pad4(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const Block& child : children) {
        // Padding goes in before each child, not after it, so the length written below leaves out
        // any padding that follows the last child. Starting children on multiples of four also
        // keeps their own inner padding right once they are nested.
        Pad4(b);
        b.insert(b.end(), child.begin(), child.end());
    }
    // The length covers the header, key, value and all children, so it can be filled in only now.
    Put16(b, 0, static_cast<uint16_t>(b.size()));
    Put16(b, 2, valueLength);
    Put16(b, 4, type);
    return b;
}

Block String(const std::string& key, const std::string& value)
{
    Block text;
    AppendUtf16(text, value);
    // The value length of a text node counts UTF-16 units with the NUL, not bytes: "AnyAspect"
    // gives 10 for 20 bytes, and an empty value gives 1.
    return Node(key, 1, text, static_cast<uint16_t>(value.size() + 1));
}

Block FixedInfo(uint32_t signature)
{
    Block fixed(52, 0);
    // Eleven of the structure's thirteen 32-bit fields, starting with the signature and structure
    // version; the last two, the file date, stay zero.
    const uint32_t fields[] = {signature,  0x00010000, 0x00010000, 0x00000000,
                               0x00010000, 0x00000000, 0x3F,       0,
                               0x00040004, 2,          0};
    for (size_t i = 0; i < std::size(fields); ++i) Put32(fixed, 4 * i, fields[i]);
    return fixed;
}

Block VersionBlock(uint32_t signature = 0xFEEF04BD)
{
    Block translation(4, 0);
    // Stored little-endian, this is the language 0x0409 followed by the code page 0x04B0, the same
    // pair that the string table's key spells as text.
    Put32(translation, 0, 0x04B00409);
    // The damage test reaches into this tree by fixed offsets, so a change to the root's key or
    // value, to the order of its children or to the keys above the first string moves the bytes it
    // patches.
    return Node("VS_VERSION_INFO", 0, FixedInfo(signature), 52,
                {Node("StringFileInfo", 1, {}, 0,
                      {Node("040904B0", 1, {}, 0,
                            {String("ProductName", "AnyAspect"),
                             String("FileDescription", "AnyAspect plug-in loader"),
                             String("OriginalFilename", "dinput8.dll"), String("Empty", "")})}),
                 Node("VarFileInfo", 1, {}, 0, {Node("Translation", 0, translation, 4)})});
}

// A file (disk layout) whose .rsrc section (VA 0x2000, raw 0x400) holds RT_VERSION / 1 /
// 0x409 and the block at offset 0x60 of the section.
Block FileWithVersion(const Block& block)
{
    const uint32_t rawSize = 0x400;
    Block file = test::BuildImage(
        kResourceRaw + rawSize, {{0x1000, 0x10, 0, 0, test::kCode},
                                 {kResourceRva, rawSize, rawSize, kResourceRaw, test::kReadOnly}});
    Put32(file, kNt + kDataDirectories + 8 * kResourceDirectory, kResourceRva);
    Put32(file, kNt + kDataDirectories + 8 * kResourceDirectory + 4, rawSize);
    const uint32_t r = kResourceRaw;
    // Three directories of one id entry each, then the data entry.
    const uint32_t ids[3] = {16, 1, 0x409};
    for (uint32_t level = 0; level < 3; ++level) {
        // A directory is a 16-byte header plus one 8-byte entry, hence the step of 0x18: the
        // levels lie at 0x00, 0x18 and 0x30, and the data entry follows at 0x48.
        const uint32_t dir = r + 0x18 * level;
        Put16(file, dir + 14, 1);
        Put32(file, dir + 16, ids[level]);
        // The high bit marks a target that is another directory, so the first two levels hold
        // 0x80000018 and 0x80000030. The last holds plain 0x48, the data entry. These offsets
        // count from the start of the section.
        Put32(file, dir + 20, level < 2 ? 0x80000000u | (0x18 * (level + 1)) : 0x48);
    }
    // Unlike the directory offsets, the data entry holds an RVA, here 0x2060.
    Put32(file, r + 0x48, kResourceRva + kBlockAt);
    Put32(file, r + 0x4C, static_cast<uint32_t>(block.size()));
    std::memcpy(&file[r + kBlockAt], block.data(), block.size());
    return file;
}

// Keeps the low byte of each unit, enough for the ASCII text compared here.
std::string Narrow(Utf16Text text)
{
    std::string s;
    for (uint32_t i = 0; i < text.units; ++i) s += static_cast<char>(text.Unit(i));
    return s;
}

TEST(VersionResource, ReadsTheFixedInfoAndEveryString)
{
    const Block file = FileWithVersion(VersionBlock());
    VersionInfo info;
    ASSERT_TRUE(FindFileVersionInfo({file.data(), file.size()}, info));
    ASSERT_TRUE(info.hasFixed);
    EXPECT_EQ(info.fixed.fileVersionMs, 0x00010000u);
    EXPECT_EQ(info.fixed.productVersionMs, 0x00010000u);
    EXPECT_EQ(info.fixed.fileOs, 0x00040004u);
    EXPECT_EQ(info.fixed.fileType, 2u);

    std::vector<std::string> seen;
    VisitVersionStrings(
        info,
        [](Utf16Text table, Utf16Text key, Utf16Text value, void* context) {
            // The visitor is a plain function pointer and cannot capture, so the list travels
            // through `context`. Returning false keeps the walk going to the last string.
            static_cast<std::vector<std::string>*>(context)->push_back(
                Narrow(table) + " " + Narrow(key) + "=" + Narrow(value));
            return false;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"040904B0 ProductName=AnyAspect",
                                              "040904B0 FileDescription=AnyAspect plug-in loader",
                                              "040904B0 OriginalFilename=dinput8.dll",
                                              "040904B0 Empty="}));
    Utf16Text value;
    ASSERT_TRUE(FindVersionString(info, "OriginalFilename", value));
    EXPECT_TRUE(EqualsAscii(value, "dinput8.dll"));
    // One character short and one too long: a match on a mere prefix would pass one of these.
    EXPECT_FALSE(EqualsAscii(value, "dinput8.dl"));
    EXPECT_FALSE(EqualsAscii(value, "dinput8.dll2"));
    EXPECT_FALSE(FindVersionString(info, "productname", value));  // keys keep their case
    EXPECT_FALSE(FindVersionString(info, "Translation", value));  // not a string
}

// Each damage either ends the walk where the block stops making sense or refuses the
// resource; nothing is read outside the file (AddressSanitizer watches the native build).
TEST(VersionResource, ADamagedResourceIsRefusedOrCutShort)
{
    const Block good = VersionBlock();
    // Patches are relative to the directories built by FileWithVersion: in each, +16 is the
    // entry's id and +20 its target. For example, 0x80000018 written at 0x18 + 20 makes the second
    // directory its own child. `strings` is compared only when `found` is true.
    const struct {
        const char* name;
        void (*damage)(Block& file);
        bool found;
        size_t strings;
    } cases[] = {
        {"intact", [](Block&) {}, true, 4},
        {"no RT_VERSION", [](Block& f) { Put32(f, kResourceRaw + 16, 6); }, false, 0},
        {"type entry names data, not a directory",
         [](Block& f) { Put32(f, kResourceRaw + 20, 0x18); }, false, 0},
        {"language entry names a directory",
         [](Block& f) { Put32(f, kResourceRaw + 0x30 + 20, 0x80000000u | 0x48); }, false, 0},
        {"directory that names itself",
         [](Block& f) { Put32(f, kResourceRaw + 0x18 + 20, 0x80000018u); }, false, 0},
        {"data past the section's raw bytes",
         [](Block& f) { Put32(f, kResourceRaw + 0x4C, 0x400); }, false, 0},
        {"data RVA outside every section", [](Block& f) { Put32(f, kResourceRaw + 0x48, 0x9000); },
         false, 0},
        {"root longer than the data", [](Block& f) { Put16(f, kResourceRaw + kBlockAt, 0xFFFF); },
         false, 0},
        {"root with another key", [](Block& f) { f[kResourceRaw + kBlockAt + 6] = 'W'; }, false, 0},
        {"first string longer than its table",
         [](Block& f) {
             // The root's header and key take 38 bytes, padded to 40, and its value 52, so
             // StringFileInfo starts at 92, or 0x5C. Its own header and key take 36 bytes, or
             // 0x24, which leads to the table.
             const size_t table = kResourceRaw + kBlockAt + 0x5C + 0x24;
             // The table's header and key take 24 bytes, or 0x18, so this overwrites the length of
             // its first string.
             Put16(f, table + 0x18, 0x7FFF);
         },
         true, 0},
        {"string key without its NUL",
         [](Block& f) {
             const size_t string = kResourceRaw + kBlockAt + 0x5C + 0x24 + 0x18;
             // Ten bytes leave room for the header and just two units of the key, "Pr".
             Put16(f, string, 6 + 4);  // the node ends inside its key
         },
         true, 0},
    };
    for (const auto& c : cases) {
        // Each case patches a fresh copy, so damage never carries over to the next.
        Block file = FileWithVersion(good);
        c.damage(file);
        VersionInfo info;
        const bool found = FindFileVersionInfo({file.data(), file.size()}, info);
        EXPECT_EQ(found, c.found) << c.name;
        if (!found) continue;
        size_t strings = 0;
        VisitVersionStrings(
            info,
            [](Utf16Text, Utf16Text, Utf16Text, void* n) {
                ++*static_cast<size_t*>(n);
                return false;
            },
            &strings);
        EXPECT_EQ(strings, c.strings) << c.name << ": strings visited";
    }

    // A wrong signature costs only the fixed info; the resource itself is still found.
    Block noFixed = FileWithVersion(VersionBlock(0x12345678));
    VersionInfo info;
    ASSERT_TRUE(FindFileVersionInfo({noFixed.data(), noFixed.size()}, info));
    EXPECT_FALSE(info.hasFixed) << "a VS_FIXEDFILEINFO without its signature";
}

// A real DLL no one here wrote: Wine's kernel32.dll, whose resource holds several languages.
TEST(VersionResource, ReadsAWineDll)
{
#ifdef ANYASPECT_WINE_KERNEL32
    std::ifstream in(ANYASPECT_WINE_KERNEL32, std::ios::binary);
    if (!in) GTEST_SKIP() << ANYASPECT_WINE_KERNEL32 << " is not installed";
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const Block file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    VersionInfo info;
    ASSERT_TRUE(FindFileVersionInfo({file.data(), file.size()}, info));
    EXPECT_TRUE(info.hasFixed);
    Utf16Text value;
    ASSERT_TRUE(FindVersionString(info, "ProductName", value));
    EXPECT_EQ(Narrow(value), "Wine");
    ASSERT_TRUE(FindVersionString(info, "OriginalFilename", value));
    EXPECT_EQ(Narrow(value), "kernel32.dll");
#else
    GTEST_SKIP() << "native build only";
#endif
}

}  // namespace
}  // namespace aa::pe
