#include "platform/page_protection.h"

#include <windows.h>

namespace aa {

bool ChangePageProtection(uintptr_t address, uint32_t byteCount, uint32_t newProtection,
                          uint32_t& previousProtection)
{
    DWORD previous = 0;
    const BOOL changed =
        VirtualProtect(reinterpret_cast<void*>(address), byteCount, newProtection, &previous);
    previousProtection = previous;
    return changed != FALSE;
}

}  // namespace aa
