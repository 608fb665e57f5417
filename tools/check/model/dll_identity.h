// What a DLL or plug-in file beside a game is, told by its content, never by its file name:
// the project's loader and the DLL name it was built as (its export directory and version
// resource), the project's plug-in (its version resource), or another DLL, named by what its
// version resource says it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace aa::check {

// The strings of a version resource that name a file.
struct VersionStrings {
    bool present = false;  // the image has a readable version resource
    std::string productName;
    std::string fileDescription;
    std::string originalFilename;
};

enum class FileKind : uint8_t {
    Unreadable,     // cannot be read, or far too large for a DLL
    NotAnImage,     // not a 32-bit Windows DLL or executable
    ProjectLoader,  // the AnyAspect plug-in loader
    ProjectPlugin,  // the AnyAspect plug-in
    Other,          // any other 32-bit image
};

struct FileIdentity {
    FileKind kind = FileKind::Unreadable;
    std::string builtAs;  // ProjectLoader: the DLL name it was built as ("dinput8.dll")
    VersionStrings version;
    bool namesPlugins = false;  // Other: its bytes name ".asi" files, as a plug-in loader's do
};

// Files above this size are not read (no loader or plug-in comes near it).
inline constexpr uintmax_t kMaxIdentifiedFileSize = 64u << 20;

FileIdentity IdentifyFileBytes(const std::vector<uint8_t>& bytes);
FileIdentity IdentifyFile(const std::filesystem::path& path);

// The identity in a player's words: "the AnyAspect loader built as dinput8.dll", "ReShade
// (ReShade post-processing injector)", "a DLL without a version resource".
std::string IdentityText(const FileIdentity& identity);

}  // namespace aa::check
