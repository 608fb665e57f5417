// The x86 page: the unit in which the system protects memory, and so the unit in which a read
// faults and a protection change applies.
#pragma once

#include <cstdint>

namespace aa {

inline constexpr uint32_t kPageSize = 0x1000;

// The first byte of the page holding `address`.
constexpr uintptr_t PageStart(uintptr_t address)
{
    return address & ~uintptr_t{kPageSize - 1};
}

}  // namespace aa
