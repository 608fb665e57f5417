// The DLLs an executable image, as mapped in memory, names in its own import directory: how the
// loader tells the game that it was put beside from another program in its folder, and how the
// checker predicts that. Every read is bounds-checked against the image size. Platform-neutral.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aa::loader {

// Called with each DLL name of the import directory, in table order (not NUL-terminated, at
// most kMaxImportNameLength characters); returning true ends the walk.
using ImportNameVisitor = bool (*)(const char* name, size_t length, void* context);

inline constexpr size_t kMaxImportNameLength = 260;

// Walks the import directory of the PE32 image at `image` (`size` bytes, mapped layout): at
// most 4096 descriptors, up to the terminating one; a descriptor whose name lies outside the
// image is passed over. Delay-load imports do not count. True when `visit` ended the walk;
// false for anything malformed.
bool VisitImportedDllNames(const uint8_t* image, size_t size, ImportNameVisitor visit,
                           void* context);

// True when the import directory names dllName, ignoring ASCII case.
bool ImportsDllDirectly(const uint8_t* image, size_t size, const char* dllName);

}  // namespace aa::loader
