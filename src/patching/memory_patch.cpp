#include "patching/memory_patch.h"

#include "platform/access_guard.h"
#include "platform/page_protection.h"

// Locked exchange of the 16-bit word at `address` (locked_exchange.S).
extern "C" void aa_ExchangeWord(uintptr_t address, uint32_t value);

namespace aa {

ScopedUnprotect::ScopedUnprotect(uintptr_t address, uint32_t count)
{
    if (count == 0) {
        return;
    }
    startAddress = address;
    byteCount = count;
    lifted =
        ChangePageProtection(startAddress, byteCount, kPageExecuteReadWrite, previousProtection);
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

void StoreUnlessUnwritable(uintptr_t address, uint32_t bits, uint32_t width)
{
    GuardAccessViolations([=] {
        switch (width) {
            case 1:
                *reinterpret_cast<volatile uint8_t*>(address) = static_cast<uint8_t>(bits);
                break;
            case 2:
                *reinterpret_cast<volatile uint16_t*>(address) = static_cast<uint16_t>(bits);
                break;
            default:
                *reinterpret_cast<volatile uint32_t*>(address) = bits;
                break;
        }
    });
}

void WriteWordAtomically(uintptr_t address, uint16_t value, bool liftProtection)
{
    const ScopedUnprotect scope(address, LiftedByteCount<uint16_t>(liftProtection));
    if (scope.LiftFailed()) {
        GuardAccessViolations([=] { aa_ExchangeWord(address, value); });
        return;
    }
    aa_ExchangeWord(address, value);
}

}  // namespace aa
