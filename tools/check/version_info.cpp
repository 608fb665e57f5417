/*
 * Reads what a mapped PE image says about itself: chosen strings of its version resource and the
 * name in its export directory. Both public functions open a view over the image's own memory
 * first and copy the found text into std::string. A failed open or lookup gives empty results, not
 * an error.
 */
#include "tools/check/version_info.h"

#include <string_view>

#include "pe/pe_image.h"
#include "pe/version_resource.h"
#include "settings/file_text.h"

namespace aa::check {
namespace {

std::string Utf8(pe::Utf16Text text)
{
    return Utf8FromUtf16(
        std::string_view(reinterpret_cast<const char*>(text.data), size_t{2} * text.units));
}

bool OpenMapped(const MappedImage& image, pe::Image& opened)
{
    return pe::OpenImage({image.memory.data(), image.memory.size()}, pe::Layout::Mapped, opened);
}

}  // namespace

VersionStrings ReadVersionStrings(const MappedImage& image)
{
    VersionStrings strings;
    pe::Image opened;
    pe::VersionInfo info;
    if (!OpenMapped(image, opened) || !pe::FindVersionInfo(opened, info)) {
        return strings;
    }
    strings.present = true;
    // Pairs each key with the field it fills; a string the resource lacks leaves its field empty
    // while present stays true.
    const struct {
        const char* key;
        std::string* value;
    } keys[] = {{"ProductName", &strings.productName},
                {"FileDescription", &strings.fileDescription},
                {"OriginalFilename", &strings.originalFilename},
                {"ProductVersion", &strings.productVersion}};
    for (const auto& key : keys) {
        pe::Utf16Text value;
        if (pe::FindVersionString(info, key.key, value)) {
            *key.value = Utf8(value);
        }
    }
    return strings;
}

std::string ExportDirectoryName(const MappedImage& image)
{
    pe::Image opened;
    pe::ExportDirectory exports;
    uint32_t nameRva = 0;
    pe::Text name;
    // Each step needs the one before it, and || stops at the first failure. The name's RVA is the
    // 32-bit field 12 bytes into the export directory: for a directory at 0x5000 it is read at
    // 0x500C.
    if (!OpenMapped(image, opened) ||
        pe::ReadExportDirectory(opened, exports) != pe::ExportStatus::Ok ||
        !pe::Read32(opened.bytes, uint64_t{exports.directory.rva} + 12, nameRva) ||
        !pe::ReadText(opened, nameRva, 260, false, name)) {
        return "";
    }
    return std::string(name.data, name.length);
}

}  // namespace aa::check
