// The host draw routine's prologue, up to its continuation point, as one assembler macro: the
// host's own routine (host_sites.S) and the stand-in patcher's way into it (patch_standin.S)
// must set up the same frame, flags and x87 stack. Included by .S files only.
// clang-format off
#pragma once

#include "host_layout.h"

// In: eax = a5, stack (ret, a1, a2, a3). Out: the AA_HOST_DRAW_FRAME_SIZE-byte frame with
// [esp] = 0 and the second display dimension as a single at AA_HOST_DRAW_FRAME_SECOND, the flags
// of test eax, eax, st(0) = the single at `reference`, st(1) = the first display dimension.
// ecx is clobbered.
.macro HOST_DRAW_PROLOGUE reference
    sub esp, AA_HOST_DRAW_FRAME_SIZE
    test eax, eax
    mov ecx, dword ptr [HOST_DISPLAY_OBJECT_VAR]
    fild dword ptr [ecx + AA_HOST_DISPLAY_FIRST]
    mov dword ptr [esp], 0
    fild dword ptr [ecx + AA_HOST_DISPLAY_SECOND]
    fstp dword ptr [esp + AA_HOST_DRAW_FRAME_SECOND]
    fld dword ptr [\reference]
.endm
    // clang-format on
