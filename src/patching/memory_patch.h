// Reads and writes of single values in the process's memory (host code above all) under a
// page protection lifted for exactly the bytes accessed and put back right after.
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

// Stores `width` (1, 2 or 4) bytes of `bits` at the address in one store, made only when every
// page it touches is writable as it stands, and then under the access-violation guard: memory
// that cannot be written is left as it is, without a fault.
void StoreUnlessUnwritable(uintptr_t address, uint32_t bits, uint32_t width);

// Stores the value at the address, little-endian, in one store of its width. When the lift
// was refused (a protector hooking VirtualProtect, a code-integrity policy), the store is made
// only if every page it touches takes it as it stands; otherwise the site stays as it was.
template <MemoryValue T>
void WriteMemory(uintptr_t address, T value, bool liftProtection)
{
    const ScopedUnprotect scope(address, LiftedByteCount<T>(liftProtection));
    if (scope.LiftFailed()) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof value);
        StoreUnlessUnwritable(address, bits, sizeof value);
        return;
    }
    *reinterpret_cast<volatile T*>(address) = value;
}

// Stores two bytes at the address in one locked exchange, which is atomic at any alignment: no
// thread ever reads one of the two new bytes beside an old one. Two bytes across two fetch
// blocks, which a thread could run torn, are written with the other threads held instead
// (patching/held_write.h), or not at all. Lifted and skipped as WriteMemory is.
void WriteWordAtomically(uintptr_t address, uint16_t value, bool liftProtection);

}  // namespace aa
