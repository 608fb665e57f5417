// The host's two start-up sites: the entry routine that start-up redirects into the patch
// routine, and the two-byte site it turns into two NOPs. Their patterns and offset, for the
// start-up itself, the checker and the benchmarks.
#pragma once

#include <cstdint>

namespace aa {

// The host's entry routine begins with this sequence: sub esp, 0x104; mov edx, [abs32].
inline constexpr const char* kEntryPattern = "81 EC 04 01 00 00 8B 15";

// The host's two-byte site lies 7 bytes before the first match of this sequence (push 0;
// push 0; call rel32; add esp, 8; mov eax, 1; pop ebx): a two-byte jump that start-up turns
// into two NOPs, so that the game runs the code behind it instead of jumping past it.
inline constexpr const char* kTwoByteSitePattern =
    "6A 00 6A 00 E8 ? ? ? ? 83 C4 08 B8 01 00 00 00 5B";
inline constexpr int32_t kTwoByteSiteOffset = -7;

}  // namespace aa
