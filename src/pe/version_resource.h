// The version resource (RT_VERSION) of a PE32 image: its VS_FIXEDFILEINFO and the strings of
// its StringFileInfo (ProductName, FileDescription, OriginalFilename, InternalName,
// FileVersion...). How the checker and the installer tell AnyAspect's own plug-in and loader
// from other files, whatever their names. Every read is bounded by the resource's bytes; free
// of the C runtime like the rest of the PE reader. Platform-neutral.
//
// Typical use, for a file read into memory:
//
//     aa::pe::VersionInfo info;
//     aa::pe::Utf16Text product;
//     if (aa::pe::FindFileVersionInfo({bytes, size}, info) &&
//         aa::pe::FindVersionString(info, "ProductName", product) &&
//         aa::pe::EqualsAscii(product, "AnyAspect")) { ... }
#pragma once

#include <cstdint>

#include "pe/pe_image.h"

namespace aa::pe {

// Little-endian UTF-16 text inside the image: `units` code units at `data`, at any alignment,
// not NUL-terminated.
struct Utf16Text {
    const uint8_t* data = nullptr;
    uint32_t units = 0;

    uint16_t Unit(uint32_t index) const
    {
        return static_cast<uint16_t>(data[2 * index] | (data[2 * index + 1] << 8));
    }
};

// True when the text is exactly the NUL-terminated ASCII text `ascii`, case included.
bool EqualsAscii(Utf16Text text, const char* ascii);

// VS_FIXEDFILEINFO's fields after its signature and structure version.
struct FixedFileInfo {
    uint32_t fileVersionMs = 0;  // major << 16 | minor
    uint32_t fileVersionLs = 0;  // patch << 16 | build
    uint32_t productVersionMs = 0;
    uint32_t productVersionLs = 0;
    uint32_t fileFlagsMask = 0;
    uint32_t fileFlags = 0;
    uint32_t fileOs = 0;
    uint32_t fileType = 0;  // 1 VFT_APP, 2 VFT_DLL
    uint32_t fileSubtype = 0;
};

struct VersionInfo {
    Bytes block;            // the VS_VERSIONINFO block, inside the image's bytes
    bool hasFixed = false;  // a VS_FIXEDFILEINFO with its signature (0xFEEF04BD)
    FixedFileInfo fixed;
};

// The image's first version resource (the first name under RT_VERSION, in US English 0x409
// when it has that language, else in its first),
// when its block lies whole in the image and its root is "VS_VERSION_INFO". False for an
// image without one or with a malformed resource directory.
bool FindVersionInfo(const Image& image, VersionInfo& info);

// FindVersionInfo over a PE32 file as it lies on disk.
bool FindFileVersionInfo(Bytes file, VersionInfo& info);

// Called with each String of each StringTable of the block's StringFileInfo, in block order:
// the table's key (its language and code page, "040904B0"), the string's key and its value
// (up to its NUL). Returning true ends the walk.
using VersionStringVisitor = bool (*)(Utf16Text table, Utf16Text key, Utf16Text value,
                                      void* context);

// True when `visit` ended the walk. A node whose length is below its header's or reaches
// past its parent ends the walk of that parent.
bool VisitVersionStrings(const VersionInfo& info, VersionStringVisitor visit, void* context);

// The value of the first String whose key is `key` (ASCII, case as stored), in any table.
bool FindVersionString(const VersionInfo& info, const char* key, Utf16Text& value);

}  // namespace aa::pe
