// Start-up and host hand-off: find the host's entry routine, on the loader's thread or on a
// wait thread of our own, and redirect it into the patch routine.
#pragma once

#include <cstdint>

#include "display/display_steps.h"

namespace aa {

// Records the entry routine, writes the jump into the patch routine over its first
// instruction, then turns the two-byte site (if the host has one) into two NOPs.
void InstallEntryRedirect(uint32_t routineAddress);

}  // namespace aa

extern "C" {

// Address of the host's entry routine; 0 until the redirect is installed. The patch routine's
// continuing exit jumps to this address + 6.
extern uint32_t EntryRoutineAddress;

// The start routine. `deferred` is 0 when the entry point calls it (it then searches once and
// either hands over at once or starts the wait thread), 1 on the wait thread (it searches
// until the entry routine appears). Always returns 0. Thread-procedure signature, so the same
// routine serves both.
unsigned long __stdcall StartRoutine(void* deferred);

}
