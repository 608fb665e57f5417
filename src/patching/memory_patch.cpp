#include "patching/memory_patch.h"

#include "patching/held_write.h"
#include "platform/access_guard.h"
#include "platform/page_protection.h"
#include "platform/page_size.h"

// Locked exchange of the 16-bit word at `address` (locked_exchange.S).
extern "C" void aa_ExchangeWord(uintptr_t address, uint32_t value);

namespace aa {

ScopedUnprotect::ScopedUnprotect(uintptr_t address, uint32_t count) : byteCount(count)
{
    if (count == 0) {
        return;
    }
    const uint64_t end = uint64_t{address} + count;
    uint32_t pageCount = 0;
    for (uint64_t at = address; at < end; at = PageStart(static_cast<uintptr_t>(at)) + kPageSize) {
        if (pageCount == kMaxPages) {
            return;  // not lifted: no access is that long
        }
        const uint64_t pageEnd = PageStart(static_cast<uintptr_t>(at)) + uint64_t{kPageSize};
        pages[pageCount++] = {static_cast<uintptr_t>(at),
                              static_cast<uint32_t>((end < pageEnd ? end : pageEnd) - at), 0};
    }
    for (uint32_t i = 0; i < pageCount; ++i) {
        PageLift& page = pages[i];
        if (!ChangePageProtection(page.start, page.byteCount, kPageExecuteReadWrite,
                                  page.previousProtection)) {
            RestoreLifted();
            return;
        }
        liftedPages = i + 1;
    }
}

ScopedUnprotect::~ScopedUnprotect()
{
    RestoreLifted();
}

void ScopedUnprotect::RestoreLifted()
{
    for (; liftedPages > 0; --liftedPages) {
        const PageLift& page = pages[liftedPages - 1];
        uint32_t scratch = 0;
        ChangePageProtection(page.start, page.byteCount, page.previousProtection, scratch);
    }
}

ScopedUnprotect::ScopedUnprotect(ScopedUnprotect&& other) noexcept
    : byteCount(other.byteCount), liftedPages(other.liftedPages)
{
    for (uint32_t i = 0; i < kMaxPages; ++i) {
        pages[i] = other.pages[i];
    }
    other.liftedPages = 0;
}

void StoreUnlessUnwritable(uintptr_t address, uint32_t bits, uint32_t width)
{
    if (!IsWritableAsItStands(address, width)) {
        return;
    }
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
    if (CrossesFetchBlock(address, sizeof value)) {
        WriteWithOtherThreadsHeld(address, &value, sizeof value);
        return;
    }
    if (scope.LiftFailed()) {
        if (IsWritableAsItStands(address, sizeof value)) {
            GuardAccessViolations([=] { aa_ExchangeWord(address, value); });
        }
        return;
    }
    aa_ExchangeWord(address, value);
}

}  // namespace aa
