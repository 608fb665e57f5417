// The two host sites the start-up works on, as byte patterns: the entry routine it redirects
// and the two-byte site it turns into NOPs.
#pragma once

#include <cstdint>

namespace aa {

// The sequence the host's entry routine begins with: sub esp, 0x104; mov edx, [abs32].
inline constexpr const char* kEntryPattern = "81 EC 04 01 00 00 8B 15";

// Where the host's two-byte site lies: 7 bytes before the first match of this sequence
// (push 0; push 0; call rel32; add esp, 8; mov eax, 1; pop ebx).
inline constexpr const char* kTwoByteSitePattern = "6A 00 6A 00 E8 ? ? ? ? 83 C4 08 B8 01 00 00 00 5B";
inline constexpr int32_t kTwoByteSiteOffset = -7;

}  // namespace aa
