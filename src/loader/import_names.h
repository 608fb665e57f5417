// Whether an executable image, as mapped in memory, names a DLL in its own import directory:
// how the loader tells the game that it was put beside from another program in its folder, and
// how the checker predicts that. The walk itself is the PE reader's (pe/pe_image.h).
// Platform-neutral.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aa::loader {

// True when the import directory of the PE32 image at `image` (`size` bytes, mapped layout)
// names dllName, ignoring ASCII case. Delay-load imports do not count.
bool ImportsDllDirectly(const uint8_t* image, size_t size, const char* dllName);

}  // namespace aa::loader
