// Holding the process's other threads still while code that they may run is rewritten: each
// one suspended, and the hold kept only when none of them stands inside the bytes to replace.
#pragma once

#include <cstdint>

namespace aa {

// The most threads a hold takes; a process with more is not held.
inline constexpr uint32_t kMaxHeldThreads = 512;

// Suspends every other thread of the process and, when none of them is about to run an
// instruction that begins inside (start, start + byteCount) (it would resume in the middle of
// the bytes replaced), calls write(context), flushes the range from the instruction cache and
// returns true. Then, or when the hold is not taken, resumes exactly the threads it suspended
// (one that someone else holds suspended stays so). False, write not called, when such a
// thread is found, when the threads cannot be listed or are more than kMaxHeldThreads, or when
// a thread that still runs cannot be opened, suspended or read; a thread that ends meanwhile is
// passed over, one that starts after the listing is not held. Nothing is allocated and no page
// protection is changed while the threads are suspended: they are listed (a Toolhelp
// snapshot) and opened first and the snapshot closed, so that no suspended thread can hold a
// lock (the heap's, that of a hooked system call) that the hold needs; `write` must not either.
bool RunWithOtherThreadsHeld(uintptr_t start, uint32_t byteCount, void (*write)(void*),
                             void* context);

}  // namespace aa
