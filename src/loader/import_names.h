// Whether an executable image, as mapped in memory, names a DLL in its own import directory:
// how the loader tells the game that it was put beside from another program in its folder.
// Every read is bounds-checked against the image size. Platform-neutral.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aa::loader {

// True when the import directory of the PE32 image at `image` (`size` bytes, mapped layout)
// holds a descriptor whose name equals dllName, ignoring ASCII case. Delay-load imports do not
// count. False for anything malformed.
bool ImportsDllDirectly(const uint8_t* image, size_t size, const char* dllName);

}  // namespace aa::loader
