// Writes into code that other threads may be running where the bytes cannot be replaced in one
// step that instruction fetch sees whole. A processor fetches code in aligned blocks (16 bytes
// at the least, cache lines of 32 or 64 across cores): a store over two blocks, even a locked
// one, can reach a core that fetches meanwhile with one block old and the other new, and no
// order of smaller stores helps when one instruction's first bytes span both. Such a write is
// made with every other thread of the process suspended.
#pragma once

#include <cstdint>

namespace aa {

inline constexpr uint32_t kFetchBlockSize = 16;

// True when [address, address + byteCount) spans two fetch blocks.
constexpr bool CrossesFetchBlock(uintptr_t address, uint32_t byteCount)
{
    return address % kFetchBlockSize + byteCount > kFetchBlockSize;
}

// Copies byteCount bytes to the address while every other thread of the process is
// suspended and none stands inside them (platform/thread_hold.h); the caller has lifted the
// protection already, since none may be changed while the threads are held. When the hold is
// not taken, the write is tried again after a short pause, a few times, and then given up;
// it is given up too when the bytes are not writable as they stand under the hold. False when
// the code is left as it was.
bool WriteWithOtherThreadsHeld(uintptr_t address, const void* bytes, uint32_t byteCount);

}  // namespace aa
