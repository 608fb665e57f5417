// The string table of a PE image's version resource (product name, description, ...), read
// through a reader of the image as mapped, so that a module in another process and a file
// mapped here are read alike. Every read is bounded: a broken resource gives no strings.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace aa::check {

// Reads `size` bytes of the mapped image at `rva` into `out`; false when any of them cannot
// be had.
using ImageReader = std::function<bool(uint32_t rva, void* out, uint32_t size)>;

// The version resource's first string table as name -> value (UTF-8), e.g. "ProductName" ->
// "AnyAspect". Empty when the image has no version resource or it cannot be read. The walk
// takes the first entry at each level (RT_VERSION, then its first name and language).
std::map<std::string, std::string> ReadVersionStrings(const ImageReader& read);

// What a module is, by its version resource.
enum class ModuleIdentity : uint8_t {
    Plugin,     // a copy of the AnyAspect plug-in, whatever its file name
    OwnLoader,  // the project's plug-in loader
    Other,      // anything else
};
ModuleIdentity IdentifyModule(const std::map<std::string, std::string>& versionStrings);

}  // namespace aa::check
