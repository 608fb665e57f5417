// What a module is, by the strings of its version resource (product name, description, ...),
// read from a module image that is not at hand as one buffer: a module in another process,
// read through a reader of its mapped image. The walk itself is the PE reader's
// (pe/version_resource.h); every read is bounded, and a broken resource gives no strings.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace aa::check {

// Reads `size` bytes of the mapped image at `rva` into `out`; false when any of them cannot
// be had.
using ImageReader = std::function<bool(uint32_t rva, void* out, uint32_t size)>;

// The version resource's strings as name -> value (UTF-8), e.g. "ProductName" -> "AnyAspect",
// the first table's value where tables repeat a name. Reads the headers' first page and the
// resource directory's bytes, at most `maxResourceBytes` of them. Empty when the image has no
// version resource or it cannot be read.
inline constexpr uint32_t kMaxResourceBytes = 16u << 20;
std::map<std::string, std::string> ReadVersionStrings(
    const ImageReader& read, uint32_t maxResourceBytes = kMaxResourceBytes);

// What a module is, by its version resource.
enum class ModuleIdentity : uint8_t {
    Plugin,     // a copy of the AnyAspect plug-in, whatever its file name
    OwnLoader,  // the project's plug-in loader
    Other,      // anything else
};
ModuleIdentity IdentifyModule(const std::map<std::string, std::string>& versionStrings);

}  // namespace aa::check
