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

// The start routine, which the entry point calls: it searches once and either hands over at
// once or puts the start-up call hooks on (startup_call_hooks.h) and takes the fingerprint of
// the host's code (code_sample.h); no thread is started. A hooked call of the host then looks
// at the code now and then and searches when it changed (and, more rarely, when it did not:
// a change may escape the sample); the first search that finds the routine hands over. Where
// the code changed but the routine is not there yet, the wait thread starts, once: it looks
// and searches the same way after short pauses, until the routine appears. The hooks come off
// at the hand-over, or after the first minute (at the next hooked call, or on the wait
// thread). Where no hook could be put on, the wait thread starts at once. Always returns 0;
// thread-procedure signature. It does nothing at all when another copy of the plug-in is
// already at work in the process (process_marker.h).
unsigned long __stdcall StartRoutine(void* unused);
}
