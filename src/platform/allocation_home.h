// Where the plug-in's allocations go (private_heap.cpp): into memory of its own while it only
// waits, so that a process that is not its game keeps its heap as without it; to the C
// runtime's heap once it has found the game and works in it.
#pragma once

#include <atomic>

namespace aa {

// False until the game is found; never false again afterwards.
extern std::atomic<bool> allocationsInRuntimeHeap;

// From now on every new allocation goes to the C runtime's heap; blocks made before go back to
// where they came from.
inline void MoveAllocationsToRuntimeHeap()
{
    allocationsInRuntimeHeap.store(true, std::memory_order_relaxed);
}

}  // namespace aa
