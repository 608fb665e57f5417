#include "pe/version_resource.h"

namespace aa::pe {
namespace {

constexpr uint32_t kResourceDepth = 3;   // type, name, language
constexpr uint32_t kUsEnglish = 0x409;   // the language preferred among several
constexpr uint32_t kNodeHeaderSize = 6;  // wLength, wValueLength, wType
constexpr uint16_t kTextNode = 1;        // wType: the value is UTF-16 text

uint64_t Align4(uint64_t offset)
{
    return (offset + 3) & ~uint64_t{3};
}

// The offset field of a resource directory's entry: the entry with id `id` (one of the id
// entries), or with `id` 0 the first entry of all.
bool FindResourceEntry(const Image& image, uint32_t root, uint32_t directory, uint32_t id,
                       uint32_t& target)
{
    uint64_t at = 0;
    uint16_t named = 0, ids = 0;
    if (!OffsetOfRva(image, root + directory, at) ||
        !Read16(image.bytes, at + kResourceNamedCountField, named) ||
        !Read16(image.bytes, at + kResourceIdCountField, ids)) {
        return false;
    }
    // The entries follow the directory's header in one run, so one translation serves them.
    const uint32_t count = uint32_t{named} + ids;
    for (uint32_t i = id == 0 ? 0 : named; i < count; ++i) {
        uint32_t name = 0;
        const uint64_t entry = at + kResourceEntries + uint64_t{kResourceEntrySize} * i;
        if (!Read32(image.bytes, entry, name) || !Read32(image.bytes, entry + 4, target)) {
            return false;
        }
        if (id == 0 || name == id) {
            return true;
        }
    }
    return false;
}

// One node of the version block: its key, its value and its children, as offsets of the block.
struct Node {
    uint64_t end = 0;  // past its last byte
    uint16_t valueLength = 0;
    uint16_t type = 0;
    Utf16Text key;
    uint64_t value = 0;     // where its value starts
    uint64_t children = 0;  // where its first child starts
};

bool ReadNode(Bytes block, uint64_t at, uint64_t parentEnd, Node& node)
{
    uint16_t length = 0;
    if (!Read16(block, at, length) || !Read16(block, at + 2, node.valueLength) ||
        !Read16(block, at + 4, node.type) || length < kNodeHeaderSize || at + length > parentEnd) {
        return false;
    }
    node.end = at + length;
    const uint64_t key = at + kNodeHeaderSize;
    node.key = {block.data + key, 0};
    for (uint64_t unit = key;; unit += 2) {
        uint16_t c = 0;
        if (unit + 2 > node.end || !Read16(block, unit, c)) {
            return false;
        }
        if (c == 0) {
            node.value = Align4(unit + 2);
            break;
        }
        ++node.key.units;
    }
    const uint64_t valueBytes =
        node.type == kTextNode ? uint64_t{2} * node.valueLength : node.valueLength;
    node.children = Align4(node.value + valueBytes);
    return true;
}

// The node's value as text: from its start up to its NUL or the node's end.
Utf16Text TextValue(Bytes block, const Node& node)
{
    Utf16Text text{block.data + node.value, 0};
    for (uint64_t at = node.value; at + 2 <= node.end; at += 2) {
        uint16_t c = 0;
        if (!Read16(block, at, c) || c == 0) {
            break;
        }
        ++text.units;
    }
    return text;
}

bool ReadFixedFileInfo(Bytes block, const Node& root, FixedFileInfo& fixed)
{
    uint32_t signature = 0;
    const uint64_t at = root.value;
    if (root.valueLength < kFixedFileInfoSize || at + kFixedFileInfoSize > root.end ||
        !Read32(block, at, signature) || signature != kFixedFileInfoSignature) {
        return false;
    }
    uint32_t* const fields[] = {
        &fixed.fileVersionMs,    &fixed.fileVersionLs, &fixed.productVersionMs,
        &fixed.productVersionLs, &fixed.fileFlagsMask, &fixed.fileFlags,
        &fixed.fileOs,           &fixed.fileType,      &fixed.fileSubtype};
    uint64_t field = at + 8;  // past the signature and the structure version
    for (uint32_t* value : fields) {
        Read32(block, field, *value);
        field += 4;
    }
    return true;
}

}  // namespace

bool EqualsAscii(Utf16Text text, const char* ascii)
{
    uint32_t i = 0;
    for (; ascii[i] != 0; ++i) {
        if (i == text.units || text.Unit(i) != static_cast<uint8_t>(ascii[i])) {
            return false;
        }
    }
    return i == text.units;
}

bool FindVersionInfo(const Image& image, VersionInfo& info)
{
    info = {};
    DataDirectory resources;
    if (!ReadDataDirectory(image.bytes, image.headers, kResourceDirectory, resources) ||
        resources.rva == 0) {
        return false;
    }
    // Type, name and language: each level's entry names the next directory, the last one a
    // data entry. The levels are fixed, so a directory that names itself ends the walk too.
    uint32_t offset = 0;
    for (uint32_t level = 0; level < kResourceDepth; ++level) {
        const uint32_t directory = offset;
        const bool found =
            level == 0
                ? FindResourceEntry(image, resources.rva, directory, kVersionResourceType, offset)
            : level == 2 ? FindResourceEntry(image, resources.rva, directory, kUsEnglish, offset) ||
                               FindResourceEntry(image, resources.rva, directory, 0, offset)
                         : FindResourceEntry(image, resources.rva, directory, 0, offset);
        if (!found) {
            return false;
        }
        const bool subdirectory = (offset & kResourceSubdirectory) != 0;
        if (subdirectory != (level + 1 < kResourceDepth)) {
            return false;
        }
        offset &= ~kResourceSubdirectory;
    }
    uint64_t entry = 0, first = 0, last = 0;
    uint32_t dataRva = 0, dataSize = 0;
    if (!OffsetOfRva(image, resources.rva + offset, entry) ||
        !Read32(image.bytes, entry, dataRva) || !Read32(image.bytes, entry + 4, dataSize) ||
        dataSize < kNodeHeaderSize || !OffsetOfRva(image, dataRva, first) ||
        !OffsetOfRva(image, dataRva + dataSize - 1, last) || last - first != dataSize - 1) {
        return false;
    }
    const Bytes block{image.bytes.data + first, dataSize};
    Node root;
    if (!ReadNode(block, 0, dataSize, root) || !EqualsAscii(root.key, "VS_VERSION_INFO")) {
        return false;
    }
    info.block = Bytes{block.data, static_cast<size_t>(root.end)};
    info.hasFixed = ReadFixedFileInfo(block, root, info.fixed);
    return true;
}

bool FindFileVersionInfo(Bytes file, VersionInfo& info)
{
    Image image;
    return OpenImage(file, Layout::File, image) && FindVersionInfo(image, info);
}

bool VisitVersionStrings(const VersionInfo& info, VersionStringVisitor visit, void* context)
{
    const Bytes block = info.block;
    Node root;
    if (!ReadNode(block, 0, block.size, root)) {
        return false;
    }
    // Every node is at least 8 bytes long once aligned, so each loop moves forward.
    Node child;
    for (uint64_t at = root.children; ReadNode(block, at, root.end, child);
         at = Align4(child.end)) {
        if (!EqualsAscii(child.key, "StringFileInfo")) {
            continue;
        }
        Node table;
        for (uint64_t t = child.children; ReadNode(block, t, child.end, table);
             t = Align4(table.end)) {
            Node string;
            for (uint64_t s = table.children; ReadNode(block, s, table.end, string);
                 s = Align4(string.end)) {
                if (visit(table.key, string.key, TextValue(block, string), context)) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool FindVersionString(const VersionInfo& info, const char* key, Utf16Text& value)
{
    struct Search {
        const char* key;
        Utf16Text* value;
    } search{key, &value};
    return VisitVersionStrings(
        info,
        [](Utf16Text, Utf16Text name, Utf16Text text, void* context) {
            auto* s = static_cast<Search*>(context);
            if (!EqualsAscii(name, s->key)) {
                return false;
            }
            *s->value = text;
            return true;
        },
        &search);
}

}  // namespace aa::pe
