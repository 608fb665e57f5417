/*
 * Extracts the version strings of a mapped PE image and tells from them what the module is.
 * ReadVersionStrings follows the headers to the resource directory, descends through it to the
 * version data, copies that into one buffer and lets WalkBlock recurse through the nested blocks.
 * Image reads go through the caller's reader, and a failed one ends the search with an empty map.
 * IdentifyModule then needs only the finished map.
 */
#include "tools/check/version_strings.h"

#include <vector>

#include "tools/check/install_doctor.h"

namespace aa::check {
namespace {

constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kVersionResourceType = 16;  // RT_VERSION
// Bounds the buffer, whose size comes from the image itself.
constexpr uint32_t kMaxVersionResource = 64u << 10;
constexpr int kMaxBlockDepth = 4;

// Holds only a reference, so the reader must outlive it.
struct Cursor {
    const ImageReader& read;
    template <class T>
    bool At(uint32_t rva, T& value) const
    {
        return read(rva, &value, sizeof value);
    }
};

// The first entry of the resource directory at `directory` (an RVA): the entry with `id` when
// id != 0, else the first one. Returns its offset field (high bit: a subdirectory), or 0.
uint32_t DirectoryEntry(const Cursor& c, uint32_t resourceBase, uint32_t directory, uint32_t id)
{
    uint16_t named = 0, ids = 0;
    if (!c.At(resourceBase + directory + 12, named) || !c.At(resourceBase + directory + 14, ids)) {
        return 0;
    }
    // Named entries come before those with ids in one run of 8-byte records after the 16-byte
    // header, so a single index covers both.
    const uint32_t count = uint32_t{named} + ids;
    for (uint32_t i = 0; i < count && i < 4096; ++i) {
        uint32_t name = 0, offset = 0;
        const uint32_t entry = resourceBase + directory + 16 + 8 * i;
        if (!c.At(entry, name) || !c.At(entry + 4, offset)) {
            return 0;
        }
        if (id == 0 || name == id) {
            return offset;
        }
    }
    return 0;
}

// The UTF-16 text at `at` up to a NUL or `end`, as UTF-8; `at` moves past the NUL.
std::string ReadText(const std::vector<uint8_t>& block, size_t& at, size_t end)
{
    std::string text;
    // An odd byte left at the end is ignored, since a unit needs two.
    while (at + 2 <= end) {
        const uint32_t unit = block[at] | block[at + 1] << 8;
        at += 2;
        if (unit == 0) {
            break;
        }
        // Surrogates are kept as they come: the texts read here are ASCII names.
        if (unit < 0x80) {
            text += static_cast<char>(unit);
        } else if (unit < 0x800) {
            // For example, 0xE9 becomes C3 A9.
            text += static_cast<char>(0xC0 | unit >> 6);
            text += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            // For example, 0x20AC becomes E2 82 AC.
            text += static_cast<char>(0xE0 | unit >> 12);
            text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return text;
}

// Rounds up to a multiple of 4: 38 gives 40, and 40 stays 40. Offsets count from the start of the
// copied resource, which is what its padding is relative to.
size_t Align4(size_t at)
{
    return (at + 3) & ~size_t{3};
}

// One version block at `at` (length, value length, type, key, value, children); a text value
// of a block below a string table goes into `strings`.
void WalkBlock(const std::vector<uint8_t>& block, size_t at, size_t end, int depth,
               std::map<std::string, std::string>& strings)
{
    if (depth > kMaxBlockDepth || at + 6 > end) {
        return;
    }
    const size_t length = block[at] | block[at + 1] << 8;
    const size_t valueLength = block[at + 2] | block[at + 3] << 8;
    const bool textValue = (block[at + 4] | block[at + 5] << 8) == 1;
    // A block must cover its own header and stay inside its parent, so the reads below need
    // checking only against blockEnd. A block that fails is skipped, while strings already stored
    // stay.
    if (length < 6 || at + length > end) {
        return;
    }
    const size_t blockEnd = at + length;
    size_t cursor = at + 6;
    const std::string key = ReadText(block, cursor, blockEnd);
    cursor = Align4(cursor);
    // Text values give their length in 16-bit units, binary ones in bytes.
    const size_t valueBytes = textValue ? 2 * valueLength : valueLength;
    if (depth == 3 && textValue) {  // VS_VERSIONINFO > StringFileInfo > table > string
        size_t valueAt = cursor;
        // The value is cut at the block's end if its stated length runs past it. emplace keeps the
        // first value when a name occurs twice.
        strings.emplace(key, ReadText(block, valueAt, std::min(blockEnd, cursor + valueBytes)));
        return;
    }
    if (depth == 1 && key != "StringFileInfo") {
        return;
    }
    // In a usual root block the key ends at 38, the value starts at 40, and its 52 bytes put the
    // first child at 92.
    cursor = Align4(cursor + valueBytes);
    while (cursor + 6 <= blockEnd) {
        const size_t childLength = block[cursor] | block[cursor + 1] << 8;
        // A zero length would leave the cursor where it is and the loop would never end.
        if (childLength == 0) {
            break;
        }
        WalkBlock(block, cursor, blockEnd, depth + 1, strings);
        cursor = Align4(cursor + childLength);
        if (depth == 1) {
            break;  // the first string table only
        }
    }
}

}  // namespace

std::map<std::string, std::string> ReadVersionStrings(const ImageReader& read)
{
    std::map<std::string, std::string> strings;
    const Cursor c{read};
    uint32_t nt = 0, directoryCount = 0, resourceBase = 0;
    // Offset 0x3C holds the position of the NT headers. From there, 0x74 and 0x78 are the
    // directory count and the first directory in the PE32 layout; each directory takes 8 bytes, so
    // the resource one is at 0x88.
    if (!c.At(0x3C, nt) || !c.At(nt + 0x74, directoryCount) ||
        directoryCount <= kResourceDirectoryIndex ||
        !c.At(nt + 0x78 + 8 * kResourceDirectoryIndex, resourceBase) || resourceBase == 0) {
        return strings;
    }
    uint32_t entry = DirectoryEntry(c, resourceBase, 0, kVersionResourceType);
    // The type was matched by id; the two rounds here take the first name and then the first
    // language. Offsets in these entries are relative to resourceBase.
    for (int level = 0; level < 2 && (entry & 0x80000000u) != 0; ++level) {
        entry = DirectoryEntry(c, resourceBase, entry & 0x7FFFFFFFu, 0);
    }
    // Zero means a lookup failed; a high bit still set means the tree is deeper than expected and
    // there is no data entry to read.
    if (entry == 0 || (entry & 0x80000000u) != 0) {
        return strings;
    }
    uint32_t dataRva = 0, dataSize = 0;
    if (!c.At(resourceBase + entry, dataRva) || !c.At(resourceBase + entry + 4, dataSize) ||
        dataSize < 6 || dataSize > kMaxVersionResource) {
        return strings;
    }
    std::vector<uint8_t> block(dataSize);
    // Unlike the directory offsets, dataRva counts from the image base, so resourceBase is not
    // added.
    if (!read(dataRva, block.data(), dataSize)) {
        return strings;
    }
    WalkBlock(block, 0, block.size(), 0, strings);
    return strings;
}

ModuleIdentity IdentifyModule(const std::map<std::string, std::string>& versionStrings)
{
    // An absent string reads as empty, so an image without version strings ends up as Other.
    const auto value = [&](const char* name) {
        const auto found = versionStrings.find(name);
        return found == versionStrings.end() ? std::string() : found->second;
    };
    if (value("ProductName") != "AnyAspect") {
        return ModuleIdentity::Other;
    }
    // Tested before the original file name, so a module carrying the marker is OwnLoader whatever
    // that name says. All comparisons are exact, including case.
    if (value("FileDescription") == kOwnLoaderMarker) {
        return ModuleIdentity::OwnLoader;
    }
    return value("OriginalFilename") == "anyaspect.asi" ? ModuleIdentity::Plugin
                                                        : ModuleIdentity::Other;
}

}  // namespace aa::check
