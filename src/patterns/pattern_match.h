// One match of a byte pattern: the 32-bit address of its first byte in the searched image.
#pragma once

#include <cstdint>

namespace aa {

class PatternMatch {
public:
    // The match address plus `offset`, in 32-bit wrap-around arithmetic.
    uint32_t Address(int32_t offset = 0) const { return address + static_cast<uint32_t>(offset); }

    uint32_t address = 0;  // first byte of the match; 0 stands for "no such match"
};

}  // namespace aa
