// Reads and writes of single values in the process's memory (host code above all) under a
// page protection lifted for exactly the bytes accessed and put back right after; the writes
// run under the access guard and survive another thread's protection changes.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace aa {

// Lifts the protection of [address, address + byteCount) to read-write-execute for the
// scope's life and then restores it. Each page of the range is lifted on its own, over the
// range's bytes in it, and gets back its own previous protection: a range across a read-execute
// and a read-write page leaves each as it was. When the system refuses the lift of a page, the
// pages already lifted are restored at once and the scope holds no lift (LiftFailed). A byte
// count of 0 makes no system call; a range over more than kMaxPages pages is not lifted.
//
// Other threads may lift and restore the same pages meanwhile, so a page is restored only while
// it still holds a lift (read-write-execute, or execute-write-copy, which the system reports for
// a lifted page of a mapped image):
// - a page that held a lift already when lifted is left alone: that lift may be another
//   thread's, inside its own lift and write, and it restores the page itself;
// - a protection that another thread set after our lift stands: when the restore finds one, it
//   puts it back at once (the system offers no compare-and-set, so the page holds the protection
//   we saw before for the length of one call).
// What no rule can tell apart: another thread that lifts the page to read-write-execute, as
// unpackers do, after our lift and before our restore; its lift looks like ours. Our restore
// then ends its lift early: its next store faults unless it made it already, and its own restore
// puts back the lift it saw, so the page stays writable. Only a shared lock between the two
// could order them; a lift here is held for the stores of one access and nothing else, so the
// other thread's lift has to start within that short window.
class ScopedUnprotect {
public:
    // Every access is at most 5 bytes long, so its range spans at most two pages.
    static constexpr uint32_t kMaxPages = 2;

    ScopedUnprotect(uintptr_t address, uint32_t byteCount);
    ~ScopedUnprotect();

    // True when a lift was asked for and did not take: the system refused a page's lift.
    bool LiftFailed() const { return byteCount != 0 && liftedPages == 0; }

    ScopedUnprotect(ScopedUnprotect&& other) noexcept;
    ScopedUnprotect(const ScopedUnprotect&) = delete;
    ScopedUnprotect& operator=(const ScopedUnprotect&) = delete;
    ScopedUnprotect& operator=(ScopedUnprotect&&) = delete;

private:
    // The range's bytes in one page, and what the system reported as that page's protection.
    struct PageLift {
        uintptr_t start = 0;
        uint32_t byteCount = 0;
        uint32_t previousProtection = 0;
    };

    void RestoreLifted();

    uint32_t byteCount = 0;
    PageLift pages[kMaxPages];
    uint32_t liftedPages = 0;  // pages[0..liftedPages) are lifted; all of the range's or none
};

// The values moved by one access: 1-, 2- and 4-byte integers and single-precision floats.
template <class T>
concept MemoryValue = std::is_arithmetic_v<T> &&
    (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);

// Byte count to lift for one access of T: its width, or 0 when the protection stays alone.
template <MemoryValue T>
constexpr uint32_t LiftedByteCount(bool liftProtection)
{
    return liftProtection ? static_cast<uint32_t>(sizeof(T)) : 0u;
}

// The value at the address, in one load of its width.
template <MemoryValue T>
T ReadMemory(uintptr_t address, bool liftProtection)
{
    const ScopedUnprotect scope(address, LiftedByteCount<T>(liftProtection));
    return *reinterpret_cast<const volatile T*>(address);
}

// One store of a patch: the low `width` (1, 2 or 4) bytes of `bits` at `address`, little-endian,
// in one store of that width. A 2-byte store marked `locked` is one locked exchange, which is
// atomic at any alignment: no thread ever reads or runs one of the two new bytes beside an old
// one. MakeStores leaves in `replaced` the bits the store replaced.
struct PatchStore {
    uintptr_t address = 0;
    uint32_t bits = 0;
    uint8_t width = 0;
    bool locked = false;
    uint32_t replaced = 0;
};

// Lifts MakeStores makes at most for one call: each one after the first follows a store that
// faulted because another thread put the protection back meanwhile.
inline constexpr uint32_t kStoreAttempts = 8;

// Makes stores[0..count), all inside [address, address + byteCount), in order under the
// access-violation guard and under a ScopedUnprotect of that range (none for a byte count of
// 0). Another thread may change the protection of the same pages at any time (an unpacker, the
// game's own patching): when a store faults, the lift is restored, the range lifted again and
// the stores go on from the one that faulted, up to kStoreAttempts lifts. When the lift is
// refused, the stores are made only if every page of the range takes them as it stands, in one
// try. Returns the number of stores made, counted from the first.
uint32_t MakeStores(uintptr_t address, uint32_t byteCount, PatchStore* stores, uint32_t count);

// Stores the value at the address, little-endian, in one store of its width, as MakeStores
// does: memory that cannot be written, lifted or not, is left as it is, without a fault.
template <MemoryValue T>
void WriteMemory(uintptr_t address, T value, bool liftProtection)
{
    PatchStore store{address, 0, sizeof(T)};
    std::memcpy(&store.bits, &value, sizeof value);
    MakeStores(address, LiftedByteCount<T>(liftProtection), &store, 1);
}

// Stores two bytes at the address in one locked exchange, lifted and skipped as WriteMemory is.
// Two bytes across two fetch blocks, which a thread could run torn, are written with the other
// threads held instead (patching/held_write.h), or not at all.
void WriteWordAtomically(uintptr_t address, uint16_t value, bool liftProtection);

}  // namespace aa
