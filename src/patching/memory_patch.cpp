#include "patching/memory_patch.h"

#include <atomic>

#include "patching/held_write.h"
#include "platform/access_guard.h"
#include "platform/page_protection.h"
#include "platform/page_size.h"

// Locked exchange of the 16-bit word at `address`, returning the word replaced
// (locked_exchange.S).
extern "C" uint32_t aa_ExchangeWord(uintptr_t address, uint32_t value);

namespace aa {
namespace {

// A protection that a lift leaves: read-write-execute, or execute-write-copy, which the system
// reports for a lifted page of a mapped image (host code).
constexpr uint32_t kPageExecuteWriteCopy = 0x80;
bool IsLift(uint32_t protection)
{
    return protection == kPageExecuteReadWrite || protection == kPageExecuteWriteCopy;
}

// Makes one store and returns the bits it replaced.
uint32_t Store(const PatchStore& store)
{
    switch (store.width) {
        case 1: {
            auto* at = reinterpret_cast<volatile uint8_t*>(store.address);
            const uint32_t old = *at;
            *at = static_cast<uint8_t>(store.bits);
            return old;
        }
        case 2: {
            if (store.locked) {
                return aa_ExchangeWord(store.address, store.bits);
            }
            auto* at = reinterpret_cast<volatile uint16_t*>(store.address);
            const uint32_t old = *at;
            *at = static_cast<uint16_t>(store.bits);
            return old;
        }
        default: {
            auto* at = reinterpret_cast<volatile uint32_t*>(store.address);
            const uint32_t old = *at;
            *at = store.bits;
            return old;
        }
    }
}

}  // namespace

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

// The restore rule of memory_patch.h: a page found lifted is not restored; a protection that
// replaced our lift meanwhile is put back as it was.
void ScopedUnprotect::RestoreLifted()
{
    for (; liftedPages > 0; --liftedPages) {
        const PageLift& page = pages[liftedPages - 1];
        uint32_t replaced = 0;
        if (!IsLift(page.previousProtection) &&
            ChangePageProtection(page.start, page.byteCount, page.previousProtection, replaced) &&
            !IsLift(replaced) && replaced != page.previousProtection) {
            ChangePageProtection(page.start, page.byteCount, replaced, replaced);  // theirs
        }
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

uint32_t MakeStores(uintptr_t address, uint32_t byteCount, PatchStore* stores, uint32_t count)
{
    volatile uint32_t made = 0;  // read again after a fault: kept in memory, store by store
    for (uint32_t attempt = 0; attempt < kStoreAttempts && made < count; ++attempt) {
        const ScopedUnprotect lift(address, byteCount);
        if (lift.LiftFailed() && !IsWritableAsItStands(address, byteCount)) {
            break;
        }
        GuardAccessViolations([&] {
            for (uint32_t i = made; i < count; i = made) {
                stores[i].replaced = Store(stores[i]);
                std::atomic_signal_fence(std::memory_order_seq_cst);
                made = i + 1;
            }
        });
        if (byteCount == 0 || lift.LiftFailed()) {
            break;  // nothing to lift again
        }
    }
    return made;
}

void WriteWordAtomically(uintptr_t address, uint16_t value, bool liftProtection)
{
    if (CrossesFetchBlock(address, sizeof value)) {
        const ScopedUnprotect scope(address, LiftedByteCount<uint16_t>(liftProtection));
        WriteWithOtherThreadsHeld(address, &value, sizeof value);
        return;
    }
    PatchStore store{address, value, sizeof value, true};
    MakeStores(address, LiftedByteCount<uint16_t>(liftProtection), &store, 1);
}

}  // namespace aa
