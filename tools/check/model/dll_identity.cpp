/*
 * Works out what a DLL is from its bytes. IdentifyFile reads the file and passes the bytes to
 * IdentifyFileBytes, which maps them as an image, reads the version strings to decide the module,
 * and uses the export directory's name to confirm a loader build. The search of the raw bytes for
 * ".asi" runs for images that are neither the project's loader nor its plug-in. IdentityText then
 * puts the result into words, leaning on the version strings for other DLLs.
 */
#include "tools/check/model/dll_identity.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "pe/pe_image.h"
#include "text/ascii_case.h"
#include "tools/check/model/pe_file.h"
#include "tools/check/model/version_strings.h"
#include "tools/check/text/whole_file.h"

namespace aa::check {
namespace {

// The name stored in the export directory ("dinput8.dll" for a build linked as that DLL):
// what the game's imports are resolved against. Empty without one.
std::string ExportDirectoryName(const MappedImage& image)
{
    pe::Image opened;
    pe::ExportDirectory exports;
    uint32_t nameRva = 0;
    pe::Text name;
    // Each step uses what the one before it filled in, so the chain stops at the first failure.
    // The name's RVA is the field 12 bytes into the export directory; the sum is made in 64 bits
    // so that it cannot wrap.
    if (!pe::OpenImage({image.memory.data(), image.memory.size()}, pe::Layout::Mapped, opened) ||
        pe::ReadExportDirectory(opened, exports) != pe::ExportStatus::Ok ||
        !pe::Read32(opened.bytes, uint64_t{exports.directory.rva} + 12, nameRva) ||
        !pe::ReadText(opened, nameRva, 260, false, name)) {
        return "";
    }
    return std::string(name.data, name.length);
}

// Gives two results from one reading of the resource: the strings as the return value and the
// module they point to through `identity`.
VersionStrings VersionStringsOf(const MappedImage& image, ModuleIdentity& identity)
{
    const std::map<std::string, std::string> strings =
        ReadVersionStrings([&](uint32_t rva, void* out, uint32_t size) {
            // The sum is made in 64 bits: an rva of 0xFFFFFFFF with size 2 would wrap to 1 in 32
            // bits and pass the test.
            if (uint64_t{rva} + size > image.memory.size()) {
                return false;
            }
            std::memcpy(out, image.memory.data() + rva, size);
            return true;
        });
    identity = IdentifyModule(strings);
    const auto value = [&](const char* name) {
        const auto found = strings.find(name);
        return found == strings.end() ? std::string() : found->second;
    };
    return {!strings.empty(), value("ProductName"), value("FileDescription"),
            value("OriginalFilename")};
}

// True when `bytes` hold ".asi" in ASCII or UTF-16LE, in any case.
bool NamesPluginFiles(const std::vector<uint8_t>& bytes)
{
    const auto lower = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; };
    // Written as `i + 4 <= size` because `size - 4` would wrap for a file shorter than four bytes.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (bytes[i] != '.') {
            continue;
        }
        if (lower(bytes[i + 1]) == 'a' && lower(bytes[i + 2]) == 's' &&
            lower(bytes[i + 3]) == 'i') {
            return true;
        }
        // The UTF-16LE form is eight bytes long, 2E 00 61 00 73 00 69 00, and the loop's bound
        // vouches for four, so the length is tested again.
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
    ModuleIdentity module = ModuleIdentity::Other;
    identity.version = VersionStringsOf(mapped.image, module);
    const std::string exportName = AsciiLowered(ExportDirectoryName(mapped.image));
    // A loader without an export name falls through to Other, so `builtAs` is not empty for a
    // ProjectLoader. It is lower case, ready to compare with a lowered file name.
    if (module == ModuleIdentity::OwnLoader && !exportName.empty()) {
        identity.kind = FileKind::ProjectLoader;
        identity.builtAs = exportName;
    } else if (module == ModuleIdentity::Plugin) {
        identity.kind = FileKind::ProjectPlugin;
    } else {
        identity.kind = FileKind::Other;
        identity.namesPlugins = NamesPluginFiles(bytes);
    }
    return identity;
}

FileIdentity IdentifyFile(const std::filesystem::path& path)
{
    const FileRead read = ReadWholeFile(path, kMaxIdentifiedFileSize);
    // A default FileIdentity has the kind Unreadable, which is the answer for a failed read.
    return read.error == FileReadError::None ? IdentifyFileBytes(read.bytes) : FileIdentity{};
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
    // With one name missing, or both alike, a single name is given: "X" and "X" become "X", not "X
    // (X)".
    if (version.productName.empty() || version.fileDescription.empty() ||
        version.productName == version.fileDescription) {
        return version.productName.empty() ? version.fileDescription : version.productName;
    }
    return version.productName + " (" + version.fileDescription + ")";
}

}  // namespace aa::check
