#include "tools/check/version_info.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "settings/file_text.h"

namespace aa::check {
namespace {

constexpr uint32_t kExportDirectory = 0;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kVersionType = 16;  // RT_VERSION
constexpr uint32_t kSubdirectoryBit = 0x80000000u;

// Bounds-checked little-endian reads at a relative virtual address of the mapped image.
class ImageReader {
public:
    explicit ImageReader(const MappedImage& image) : image_(image) {}

    template <class T>
    bool Read(uint64_t rva, T& value) const
    {
        if (rva > image_.memory.size() || image_.memory.size() - rva < sizeof(T)) {
            return false;
        }
        std::memcpy(&value, image_.memory.data() + rva, sizeof(T));
        return true;
    }

    bool Contains(uint64_t rva, uint64_t size) const
    {
        return rva <= image_.memory.size() && image_.memory.size() - rva >= size;
    }

    const uint8_t* At(uint64_t rva) const { return image_.memory.data() + rva; }

    // The data directory `index`: its RVA and size; false when the image has none there.
    bool Directory(uint32_t index, uint32_t& rva, uint32_t& size) const
    {
        uint32_t nt = 0, count = 0;
        if (!Read(0x3C, nt) || !Read(uint64_t{nt} + 24 + 92, count) || index >= count) {
            return false;
        }
        const uint64_t entry = uint64_t{nt} + 24 + 96 + 8 * uint64_t{index};
        return Read(entry, rva) && Read(entry + 4, size) && rva != 0 && size != 0;
    }

private:
    const MappedImage& image_;
};

// The first entry of a resource directory at `offset` inside the resource section (with
// `id` only: the entry of that numeric id), as its OffsetToData; false when there is none.
bool ResourceEntry(const ImageReader& reader, uint32_t base, uint32_t offset, const uint32_t* id,
                   uint32_t& target)
{
    uint16_t named = 0, numbered = 0;
    if (!reader.Read(uint64_t{base} + offset + 12, named) ||
        !reader.Read(uint64_t{base} + offset + 14, numbered)) {
        return false;
    }
    for (uint32_t i = 0; i < uint32_t{named} + numbered; ++i) {
        const uint64_t entry = uint64_t{base} + offset + 16 + 8 * uint64_t{i};
        uint32_t name = 0;
        if (!reader.Read(entry, name) || !reader.Read(entry + 4, target)) {
            return false;
        }
        if (id == nullptr || ((name & kSubdirectoryBit) == 0 && name == *id)) {
            return true;
        }
    }
    return false;
}

// One node of a version resource: length, value length, type, key, value and children,
// each aligned to 4 bytes from the resource's start.
struct Node {
    std::string key;
    uint32_t valueAt = 0;  // offsets within the blob
    uint32_t childrenAt = 0;
    uint32_t end = 0;
};

uint32_t Align4(uint32_t offset)
{
    return (offset + 3) & ~3u;
}

// Reads the UTF-16 text at `at` up to its NUL (or `end`); `next` is where it stopped.
std::string Utf16Text(std::string_view blob, uint32_t at, uint32_t end, uint32_t& next)
{
    uint32_t stop = at;
    while (stop + 1 < end && (blob[stop] != 0 || blob[stop + 1] != 0)) {
        stop += 2;
    }
    next = stop + 2;
    return Utf8FromUtf16(blob.substr(at, stop - at));
}

bool ReadNode(std::string_view blob, uint32_t at, uint32_t limit, Node& node)
{
    uint16_t length = 0, valueLength = 0, type = 0;
    if (at + 6 > limit) {
        return false;
    }
    std::memcpy(&length, blob.data() + at, 2);
    std::memcpy(&valueLength, blob.data() + at + 2, 2);
    std::memcpy(&type, blob.data() + at + 4, 2);
    if (length < 6 || at + length > limit) {
        return false;
    }
    node.end = at + length;
    uint32_t afterKey = 0;
    node.key = Utf16Text(blob, at + 6, node.end, afterKey);
    node.valueAt = std::min(Align4(afterKey), node.end);
    const uint32_t valueBytes = type == 1 ? 2u * valueLength : valueLength;
    node.childrenAt = std::min(Align4(node.valueAt + valueBytes), node.end);
    return true;
}

void ReadStrings(std::string_view blob, const Node& table, VersionStrings& strings)
{
    Node entry;
    for (uint32_t at = table.childrenAt; ReadNode(blob, at, table.end, entry);
         at = Align4(entry.end)) {
        uint32_t next = 0;
        const std::string value = Utf16Text(blob, entry.valueAt, entry.end, next);
        if (entry.key == "ProductName") {
            strings.productName = value;
        } else if (entry.key == "FileDescription") {
            strings.fileDescription = value;
        } else if (entry.key == "OriginalFilename") {
            strings.originalFilename = value;
        } else if (entry.key == "ProductVersion") {
            strings.productVersion = value;
        }
    }
}

}  // namespace

VersionStrings ReadVersionStrings(const MappedImage& image)
{
    VersionStrings strings;
    const ImageReader reader(image);
    uint32_t base = 0, size = 0;
    if (!reader.Directory(kResourceDirectory, base, size)) {
        return strings;
    }
    // Type, then name, then language: the first version resource in its first language.
    uint32_t offset = 0;
    for (int level = 0; level < 2; ++level) {
        uint32_t target = 0;
        if (!ResourceEntry(reader, base, offset, level == 0 ? &kVersionType : nullptr, target) ||
            (target & kSubdirectoryBit) == 0) {
            return strings;
        }
        offset = target & ~kSubdirectoryBit;
    }
    uint32_t target = 0, dataRva = 0, dataSize = 0;
    if (!ResourceEntry(reader, base, offset, nullptr, target) ||
        (target & kSubdirectoryBit) != 0 || !reader.Read(uint64_t{base} + target, dataRva) ||
        !reader.Read(uint64_t{base} + target + 4, dataSize) ||
        !reader.Contains(dataRva, dataSize) || dataSize > 0xFFFF) {
        return strings;
    }
    const std::string_view blob(reinterpret_cast<const char*>(reader.At(dataRva)), dataSize);
    Node root;
    if (!ReadNode(blob, 0, dataSize, root) || root.key != "VS_VERSION_INFO") {
        return strings;
    }
    strings.present = true;
    Node child;
    for (uint32_t at = root.childrenAt; ReadNode(blob, at, root.end, child);
         at = Align4(child.end)) {
        Node table;
        if (child.key == "StringFileInfo" && ReadNode(blob, child.childrenAt, child.end, table)) {
            ReadStrings(blob, table, strings);
            break;
        }
    }
    return strings;
}

std::string ExportDirectoryName(const MappedImage& image)
{
    const ImageReader reader(image);
    uint32_t rva = 0, size = 0, nameRva = 0;
    if (!reader.Directory(kExportDirectory, rva, size) || !reader.Read(uint64_t{rva} + 12, nameRva)) {
        return "";
    }
    std::string name;
    char c = 0;
    for (uint64_t at = nameRva; name.size() < 260 && reader.Read(at, c) && c != 0; ++at) {
        name += c;
    }
    return name;
}

}  // namespace aa::check
