/*
 * Sorts a DLL into the project's loader, its plug-in, some other image or something that is no
 * image at all. A path is read whole into memory and passed to the byte version, which maps the
 * image, reads its version strings and export name and takes the first kind that fits. A last
 * function turns that result into a phrase for reports. The kind decides which other fields mean
 * something, so look at it before them.
 */
#include "tools/check/dll_identity.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "text/ascii_case.h"

namespace aa::check {
namespace {

constexpr const char* kProduct = "AnyAspect";
constexpr const char* kLoaderDescription = "AnyAspect plug-in loader";
// Must stay in lower case: the original file name is lowered before it is compared with this.
constexpr const char* kPluginFileName = "anyaspect.asi";

// True when `bytes` hold ".asi" in ASCII or UTF-16LE, in any case.
bool NamesPluginFiles(const std::vector<uint8_t>& bytes)
{
    const auto lower = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; };
    // Written as a sum because `bytes.size() - 4` would wrap round for inputs shorter than four
    // bytes.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (bytes[i] != '.') {
            continue;
        }
        if (lower(bytes[i + 1]) == 'a' && lower(bytes[i + 2]) == 's' &&
            lower(bytes[i + 3]) == 'i') {
            return true;
        }
        // The UTF-16LE form takes eight bytes, 2E 00 61 00 73 00 69 00 in lower case, and the loop
        // condition vouches for four, so the length is tested first.
        if (i + 8 <= bytes.size() && bytes[i + 1] == 0 && lower(bytes[i + 2]) == 'a' &&
            bytes[i + 3] == 0 && lower(bytes[i + 4]) == 's' && bytes[i + 5] == 0 &&
            lower(bytes[i + 6]) == 'i' && bytes[i + 7] == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

FileIdentity IdentifyFileBytes(const std::vector<uint8_t>& bytes)
{
    FileIdentity identity;
    const MapResult mapped = MapPeFile(bytes, 256u << 20);
    if (!mapped.ok) {
        identity.kind = FileKind::NotAnImage;
        return identity;
    }
    identity.version = ReadVersionStrings(mapped.image);
    const VersionStrings& version = identity.version;
    const std::string exportName = AsciiLowered(ExportDirectoryName(mapped.image));
    // An image with the loader's strings but no export name falls through to the tests below.
    if (version.productName == kProduct && version.fileDescription == kLoaderDescription &&
        !exportName.empty()) {
        // The export directory is what the game's imports are resolved against.
        identity.kind = FileKind::ProjectLoader;
        identity.builtAs = exportName;
    } else if (version.productName == kProduct &&
               AsciiLowered(version.originalFilename) == kPluginFileName) {
        identity.kind = FileKind::ProjectPlugin;
    } else {
        identity.kind = FileKind::Other;
        identity.namesPlugins = NamesPluginFiles(bytes);
    }
    return identity;
}

FileIdentity IdentifyFile(const std::filesystem::path& path)
{
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxIdentifiedFileSize) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    // Without this test a file that did not open would yield no bytes and pass for an empty one.
    if (!in.is_open() || in.bad()) {
        return {};
    }
    return IdentifyFileBytes(bytes);
}

std::string IdentityText(const FileIdentity& identity)
{
    switch (identity.kind) {
        case FileKind::Unreadable:
            return "a file that cannot be read";
        case FileKind::NotAnImage:
            return "not a 32-bit Windows DLL";
        case FileKind::ProjectLoader:
            return "the AnyAspect loader built as " + identity.builtAs;
        case FileKind::ProjectPlugin:
            return "the AnyAspect plug-in";
        case FileKind::Other:
            break;
    }
    const VersionStrings& version = identity.version;
    if (version.productName.empty() && version.fileDescription.empty()) {
        return "a DLL that does not name itself (no version resource)";
    }
    // Product "A" with description "B" gives "A (B)"; equal texts, or one alone, are shown once.
    if (version.productName.empty() || version.fileDescription.empty() ||
        version.productName == version.fileDescription) {
        return version.productName.empty() ? version.fileDescription : version.productName;
    }
    return version.productName + " (" + version.fileDescription + ")";
}

}  // namespace aa::check
