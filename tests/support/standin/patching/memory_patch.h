// Test-only stand-in for the patching primitives' interface (see ../patterns/byte_pattern.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace aa {

// Writes a value's bytes at an address, between a lift to read-write-execute and a return to the
// earlier protection when asked.
template <class T>
void WriteMemory(uintptr_t address, T value, bool liftProtection)
{
    DWORD old = 0;
    if (liftProtection) {
        VirtualProtect(reinterpret_cast<void*>(address), sizeof value, PAGE_EXECUTE_READWRITE, &old);
    }
    // memcpy allows unaligned targets, such as the operand MakeCall writes at address + 1.
    std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
    if (liftProtection) {
        VirtualProtect(reinterpret_cast<void*>(address), sizeof value, old, &old);
    }
}

}  // namespace aa
