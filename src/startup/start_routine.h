// Start-up and host hand-off: find the host's entry routine, on the loader's thread or on a
// wait thread of our own, and redirect it into the patch routine.
#pragma once

#include <cstdint>

namespace aa {

// Records the entry routine, writes the jump into the patch routine over its first
// instruction, then turns the two-byte site into two NOPs if the host has it yet (else the
// patch routine does, WriteTwoByteSiteOnce).
void InstallEntryRedirect(uint32_t routineAddress);

}  // namespace aa

extern "C" {

// Address of the host's entry routine; 0 until the redirect is installed. The patch routine's
// continuing exit jumps to this address + 6.
extern uint32_t EntryRoutineAddress;

// The start routine. `deferred` is 0 when the entry point calls it: it searches once and
// either hands over at once or puts the start-up call hooks on (startup_call_hooks.h) and
// starts the wait thread. `deferred` is 1 on the wait thread: it searches until the entry
// routine appears or a hooked call of the host has found it, back to back for the first half
// second, then as a slow poll (wait_pacing.h), and takes the hooks off at the hand-over or
// after the first minute. Always returns 0. Thread-procedure signature, so the same routine
// serves both. From the entry point it does nothing at all when another copy of the plug-in
// is already at work in the process (process_marker.h).
unsigned long __stdcall StartRoutine(void* deferred);
}
