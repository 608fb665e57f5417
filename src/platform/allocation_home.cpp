/*
 * Defines the one flag that the allocation wrappers share.
 */
#include "platform/allocation_home.h"

namespace aa {

// Constant-initialised, so allocations made before static constructors run already read false.
std::atomic<bool> allocationsInRuntimeHeap{false};

}  // namespace aa
