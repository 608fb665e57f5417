// The host variable at a fixed address that holds the pointer to the host's display object.
// Included by scaled_item_call.S, which reads it, and by the planner, which confirms it.
#pragma once

#define AA_DISPLAY_OBJECT_VARIABLE 0x8DA718

#ifdef __cplusplus
#include <cstdint>

namespace aa {

inline constexpr uint32_t kDisplayObjectVariable = AA_DISPLAY_OBJECT_VARIABLE;

// The host's load of the same variable: mov ecx, [variable]; mov [esi], edx; mov eax, [ecx];
// push 20h. Its address operand lies at match + 2.
inline constexpr const char* kDisplayObjectLoad = "8B 0D ? ? ? ? 89 16 8B 01 6A 20";
inline constexpr int32_t kDisplayObjectLoadOperand = 2;

}  // namespace aa
#endif
