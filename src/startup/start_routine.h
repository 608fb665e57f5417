// Start-up and host hand-off: find the host's entry routine, on the loader's thread or on a
// wait thread of our own, and redirect it into the patch routine.
#pragma once

#include <cstdint>

namespace aa {

// The sequence the host's entry routine begins with: sub esp, 0x104; mov edx, [abs32].
inline constexpr const char* kEntryPattern = "81 EC 04 01 00 00 8B 15";

// Where the host's two-byte site lies: 7 bytes before the first match of this sequence
// (push 0; push 0; call rel32; add esp, 8; mov eax, 1; pop ebx).
inline constexpr const char* kTwoByteSitePattern = "6A 00 6A 00 E8 ? ? ? ? 83 C4 08 B8 01 00 00 00 5B";
inline constexpr int32_t kTwoByteSiteOffset = -7;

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
