// Relative calls and jumps written into host code, the destinations of branches already
// there, and 4-byte relative offset fields. Every instruction byte goes through ReadMemory
// and WriteMemory with the caller's liftProtection; a destination of 0 means none.
#pragma once

#include <cstdint>

namespace aa {

// Destination of the E8/E9 rel32 or FF 15/FF 25 abs32 branch at the address, else 0.
// The slot of an indirect branch is read with a plain load.
uintptr_t GetBranchDestination(uintptr_t address, bool liftProtection);

// Write E8 rel32 (call) / E9 rel32 (jump) reaching the destination, in hot-patch order so that
// a thread running the site meanwhile never meets a torn branch: a two-byte self-jump first,
// then the offset's upper three bytes, then the first two bytes, the two-byte steps each one
// atomic store, every step under its own lift. When the first two bytes span two fetch blocks,
// where no order of stores keeps a running thread from meeting a torn instruction, the five
// bytes are written with the other threads held (patching/held_write.h), or not at all.
// Return the site's destination from before.
uintptr_t MakeCall(uintptr_t address, uintptr_t destination, bool liftProtection);
uintptr_t MakeJump(uintptr_t address, uintptr_t destination, bool liftProtection);

// Destination that the 4-byte relative offset field at the address stands for.
uintptr_t ReadRelativeOffset(uintptr_t address, bool liftProtection);

// Stores into the 4-byte field at the address the offset that stands for the destination.
void WriteRelativeOffset(uintptr_t address, uintptr_t destination, bool liftProtection);

}  // namespace aa
