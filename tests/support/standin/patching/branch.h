// Test-only stand-in for the branch primitives' interface (see ../patterns/byte_pattern.h).
#pragma once

#include <cstdint>

#include "patching/memory_patch.h"

namespace aa {

inline uintptr_t MakeCall(uintptr_t address, uintptr_t destination, bool liftProtection)
{
    WriteMemory<uint8_t>(address, 0xE8, liftProtection);
    WriteMemory<uint32_t>(address + 1, static_cast<uint32_t>(destination - (address + 5)), liftProtection);
    return 0;
}

}  // namespace aa
