/*
 * Gives the process executable's base, even when called from a DLL.
 */
#include "platform/host_image.h"

#include <windows.h>

namespace aa {

uint32_t HostImageBase()
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)));
}

}  // namespace aa
