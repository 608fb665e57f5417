// Test support: a small PE32 DLL file, laid out on disk as in memory, with what the checker
// reads to tell files apart: an export directory's DLL name, a version resource (product,
// description, original file name) and any further bytes. Both builds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "support/synthetic_pe.h"

namespace aa::test {

struct SyntheticDll {
    std::string exportName;  // the export directory's DLL name; empty: no export directory
    std::string product, description, originalFilename;  // all empty: no version resource
    std::string extra;  // further bytes in the image (at most 2 KB)
};

namespace synthetic_dll {

inline std::string Utf16(std::string_view ascii)
{
    std::string out;
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out + std::string(2, '\0');
}

inline void Pad4(std::string& bytes)
{
    bytes.resize((bytes.size() + 3) & ~size_t{3}, '\0');
}

// One version-resource node: header, key, value and children, each at 4-byte alignment.
inline std::string Node(std::string_view key, const std::string& value, uint16_t valueLength,
                        uint16_t type, const std::string& children = {})
{
    std::string node(6, '\0');
    node += Utf16(key);
    Pad4(node);
    node += value;
    if (!children.empty()) {
        Pad4(node);
        node += children;
    }
    const auto length = static_cast<uint16_t>(node.size());
    std::memcpy(&node[0], &length, 2);
    std::memcpy(&node[2], &valueLength, 2);
    std::memcpy(&node[4], &type, 2);
    return node;
}

inline std::string StringNode(std::string_view key, std::string_view value)
{
    std::string node = Node(key, Utf16(value), static_cast<uint16_t>(value.size() + 1), 1);
    Pad4(node);
    return node;
}

}  // namespace synthetic_dll

inline std::string BuildDllFile(const SyntheticDll& dll)
{
    using namespace synthetic_dll;
    constexpr uint32_t kSection = 0x1000, kResources = 0x1100, kBlob = 0x1200, kExtra = 0x1800;
    std::vector<uint8_t> image =
        BuildImage(0x2000, {{kSection, 0x1000, 0x1000, kSection, kReadOnly}});
    auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    const uint32_t directories = 0x80 + 24 + 96;
    const uint16_t characteristics = 0x2102;  // executable, 32-bit, DLL
    std::memcpy(&image[0x80 + 22], &characteristics, 2);
    if (!dll.exportName.empty()) {
        put32(directories, kSection);
        put32(directories + 4, 0x40 + static_cast<uint32_t>(dll.exportName.size()) + 1);
        put32(kSection + 12, kSection + 0x40);
        std::memcpy(&image[kSection + 0x40], dll.exportName.data(), dll.exportName.size());
    }
    if (!dll.product.empty() || !dll.description.empty() || !dll.originalFilename.empty()) {
        std::string fixed(52, '\0');
        const uint32_t signature = 0xFEEF04BD;
        std::memcpy(&fixed[0], &signature, 4);
        const std::string table = Node("040904B0", "", 0, 1,
                                       StringNode("ProductName", dll.product) +
                                           StringNode("FileDescription", dll.description) +
                                           StringNode("OriginalFilename", dll.originalFilename));
        const std::string blob =
            Node("VS_VERSION_INFO", fixed, 52, 0, Node("StringFileInfo", "", 0, 1, table));
        // Type 16 > name 1 > language 0x409 > the data entry.
        const uint32_t r = kResources;
        for (uint32_t level = 0; level < 3; ++level) {
            const uint32_t at = r + 0x18 * level;
            image[at + 14] = 1;  // one entry with a numeric id
            put32(at + 16, level == 0 ? 16 : level == 1 ? 1 : 0x409);
            put32(at + 20, level < 2 ? (0x80000000u | 0x18 * (level + 1)) : 0x48);
        }
        put32(r + 0x48, kBlob);
        put32(r + 0x4C, static_cast<uint32_t>(blob.size()));
        std::memcpy(&image[kBlob], blob.data(), blob.size());
        put32(directories + 16, kResources);
        put32(directories + 20, kBlob + static_cast<uint32_t>(blob.size()) - kResources);
    }
    std::memcpy(&image[kExtra], dll.extra.data(), std::min<size_t>(dll.extra.size(), 0x800));
    return std::string(image.begin(), image.end());
}

}  // namespace aa::test
