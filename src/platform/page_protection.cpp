/*
 * Changes the protection of a range and, separately, tests whether a range can be written without
 * such a change. Neither function keeps state, so a caller that lifts protection must hold on to
 * the previous value itself.
 */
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

bool IsWritableAsItStands(uintptr_t address, uint32_t byteCount)
{
    constexpr DWORD kWritable =
        PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // Computed in 64 bits, so a range ending at the top of a 32-bit address space does not wrap to
    // 0. With a byteCount of 0 the loop never runs and the answer is true.
    const uint64_t end = uint64_t{address} + byteCount;
    for (uint64_t at = address; at < end;) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<const void*>(static_cast<uintptr_t>(at)), &region,
                         sizeof region) == 0 ||
            region.State != MEM_COMMIT || (region.Protect & kWritable) == 0 ||
            (region.Protect & PAGE_GUARD) != 0) {
            return false;
        }
        // One query covers a whole run of pages with equal attributes, so the walk goes on at that
        // run's end.
        at = reinterpret_cast<uintptr_t>(region.BaseAddress) + uint64_t{region.RegionSize};
    }
    return true;
}

}  // namespace aa
