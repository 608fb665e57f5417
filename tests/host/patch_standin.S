// The stand-in patcher's routines inside the host's instruction stream: the two entry exits and
// the replacement for the two item call sites with its prologue into the host's draw routine.
#include "draw_prologue.h"
#include "host_layout.h"

    .intel_syntax noprefix

    .data
    .p2align 2
// Where the stand-in continues: the host's continuation point and entry routine + 6.
    .globl _standin_continuation
_standin_continuation:  .long 0
    .globl _standin_entry_resume
_standin_entry_resume:  .long 0
standin_reference:      .long HOST_ITEM_REFERENCE_BITS   // 0.0015625

    .text

// standin_entry_skip: jumped to instead of the entry routine; returns to its caller as the
// routine's plain ret would, eax = 1.
    .p2align 4
    .globl _standin_entry_skip
_standin_entry_skip:
    mov eax, 1
    ret

// standin_entry_continue: jumped to instead of the entry routine; performs its displaced
// sub esp, 104h and continues at entry + 6. Registers as at entry.
    .p2align 4
    .globl _standin_entry_continue
_standin_entry_continue:
    sub esp, 0x104
    jmp dword ptr [_standin_entry_resume]

// standin_scaled_item_call: called instead of the host's item routine. In: ecx = item object,
// stack a1..a5 (a4 a float scale). Draws the current item with its size pair times a4 through
// standin_prologue. Removes 20 bytes; restores esi and edi; ebx, ebp untouched.
    .p2align 4
    .globl _standin_scaled_item_call
_standin_scaled_item_call:
    sub esp, 8                                  // scaled pair
    push esi
    push edi
    // [esp+8] pair, [esp+16] ret, [esp+20] a1, +24 a2, +28 a3, +32 a4, +36 a5
    movzx eax, byte ptr [ecx + AA_HOST_ITEM_INDEX]
    mov edx, dword ptr [ecx + AA_HOST_ITEM_SIZE_PAIRS]
    fld dword ptr [edx + 8 * eax]
    fmul dword ptr [esp + 32]
    fstp dword ptr [esp + 8]
    fld dword ptr [edx + 8 * eax + 4]
    fmul dword ptr [esp + 32]
    fstp dword ptr [esp + 12]
    mov esi, dword ptr [ecx + AA_HOST_ITEM_RECORDS]
    shl eax, 4
    add esi, eax
    lea edx, [esi + 8]
    lea edi, [esp + 8]
    mov eax, dword ptr [esp + 36]               // a5
    push dword ptr [esp + 28]                   // a3
    push dword ptr [esp + 28]                   // a2
    push dword ptr [esp + 28]                   // a1
    call standin_prologue
    pop edi
    pop esi
    add esp, 8
    ret 20

// standin_prologue: stack (ret, a1, a2, a3), eax = a5, esi/edx/edi as the draw routine takes
// them. Sets up the draw routine's frame, flags and x87 stack and jumps to the continuation.
standin_prologue:
    HOST_DRAW_PROLOGUE standin_reference
    jmp dword ptr [_standin_continuation]
