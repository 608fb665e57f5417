#include "patching/memory_patch.h"

#include "platform/page_protection.h"

namespace aa {

ScopedUnprotect::ScopedUnprotect(uintptr_t address, uint32_t count)
{
    if (count == 0) {
        return;
    }
    startAddress = address;
    byteCount = count;
    lifted = ChangePageProtection(startAddress, byteCount, kPageExecuteReadWrite, previousProtection);
}

ScopedUnprotect::~ScopedUnprotect()
{
    if (!lifted) {
        return;
    }
    uint32_t scratch = 0;
    ChangePageProtection(startAddress, byteCount, previousProtection, scratch);
}

ScopedUnprotect::ScopedUnprotect(ScopedUnprotect&& other) noexcept
    : startAddress(other.startAddress),
      byteCount(other.byteCount),
      previousProtection(other.previousProtection),
      lifted(other.lifted)
{
    other.lifted = false;
}

}  // namespace aa
