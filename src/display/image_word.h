// Reading a 32-bit word of the host through an image view.
#pragma once

#include <cstdint>
#include <cstring>

#include "patterns/byte_pattern.h"

namespace aa {

// The little-endian 32-bit word at host address `address`, read through the view. In the
// plug-in the view's memory is the host's own address space, so any host address may be
// read; over a buffer the address must lie inside it.
inline uint32_t ReadImageWord(ImageView image, uint32_t address)
{
    uint32_t value;
    std::memcpy(&value, image.memory + (address - image.base), sizeof value);
    return value;
}

}  // namespace aa
