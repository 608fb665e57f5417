#include "tools/check/model/version_strings.h"

#include <algorithm>
#include <vector>

#include "pe/pe_format.h"
#include "pe/pe_image.h"
#include "pe/version_resource.h"
#include "patterns/image_region.h"
#include "loader/loader_marker.h"
#include "loader/plugin_identity.h"
#include "tools/check/text/utf_text.h"

namespace aa::check {
namespace {

// UTF-16 text as UTF-8 (a lone surrogate as U+FFFD, as the text home converts every text).
std::string Utf8(pe::Utf16Text text)
{
    std::u16string units(text.units, u'\0');
    for (uint32_t i = 0; i < text.units; ++i) {
        units[i] = static_cast<char16_t>(text.Unit(i));
    }
    return Utf8FromUtf16(units);
}

}  // namespace

std::map<std::string, std::string> ReadVersionStrings(const ImageReader& read,
                                                      uint32_t maxResourceBytes)
{
    std::map<std::string, std::string> strings;
    // The headers first: where the resource directory lies.
    std::vector<uint8_t> image(kMappedHeaderSize);
    pe::Image headers;
    pe::DataDirectory resources;
    if (!read(0, image.data(), kMappedHeaderSize) ||
        !pe::OpenImage({image.data(), image.size()}, pe::Layout::Mapped, headers) ||
        !pe::ReadDataDirectory(headers.bytes, headers.headers, pe::kResourceDirectory, resources) ||
        resources.rva < kMappedHeaderSize || resources.size == 0 ||
        resources.size > maxResourceBytes || resources.rva > UINT32_MAX - resources.size) {
        return strings;
    }
    // Then the directory's bytes at their place: its entries and the version block lie in it.
    // Its last byte is asked for first, so that a directory the image does not hold costs no
    // buffer of its RVA's size.
    uint8_t last = 0;
    if (!read(resources.rva + resources.size - 1, &last, 1)) {
        return strings;
    }
    image.resize(size_t{resources.rva} + resources.size);
    pe::Image whole;
    pe::VersionInfo info;
    if (!read(resources.rva, image.data() + resources.rva, resources.size) ||
        !pe::OpenImage({image.data(), image.size()}, pe::Layout::Mapped, whole) ||
        !pe::FindVersionInfo(whole, info)) {
        return strings;
    }
    pe::VisitVersionStrings(
        info,
        [](pe::Utf16Text, pe::Utf16Text key, pe::Utf16Text value, void* context) {
            static_cast<std::map<std::string, std::string>*>(context)->emplace(Utf8(key),
                                                                               Utf8(value));
            return false;
        },
        &strings);
    return strings;
}

ModuleIdentity IdentifyModule(const std::map<std::string, std::string>& versionStrings)
{
    const auto value = [&](const char* name) {
        const auto found = versionStrings.find(name);
        return found == versionStrings.end() ? std::string() : found->second;
    };
    if (value("ProductName") != aa::loader::kProductName) {
        return ModuleIdentity::Other;
    }
    if (value("FileDescription") == aa::loader::kLoaderMarker) {
        return ModuleIdentity::OwnLoader;
    }
    return value("OriginalFilename") == aa::loader::kPluginFileName ? ModuleIdentity::Plugin
                                                                    : ModuleIdentity::Other;
}

}  // namespace aa::check
