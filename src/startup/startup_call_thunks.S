/*
 * The start-up call thunks: StartupCallThunks + 8 * slot is the target of the jump that a
 * hook puts into the padding of function `slot` (startup_call_hooks.cpp). Each entry (at most
 * 7 bytes, 8 apart) pushes its slot number and goes on into one common body.
 *
 * Entry (a call of the hooked function, by way of EB F9 at the function and E9 rel32 in the
 * padding before it):
 *     [esp]      the caller's return address, the function's arguments above it
 *     eax, ecx, edx, ebx, esi, edi, ebp, EFLAGS (DF included)   the caller's
 *
 * The body calls
 *     uint32_t StartupCallSeen(uint32_t slot, uint32_t returnAddress)     (cdecl)
 * on a 16-byte aligned stack with the direction flag clear, and then jumps to the address it
 * returned (the hooked function's third byte, behind its mov edi, edi) with esp, all eight
 * general registers and EFLAGS exactly as at entry: the function runs as if called directly.
 * The x87 stack is empty and the SSE registers are free at any call of a system function;
 * StartupCallSeen changes neither the x87 control word nor MXCSR.
 */
    .intel_syntax noprefix
    .text

    .p2align 4
.Lcommon:
    /* [esp] slot, [esp+4] the caller's return address */
    pushfd
    pushad                          /* edi esi ebp (esp) ebx edx ecx eax: 32 bytes */
    mov ebp, esp                    /* [ebp+32] EFLAGS, [ebp+36] slot, [ebp+40] return address */
    cld
    and esp, -16
    sub esp, 8
    push dword ptr [ebp + 40]
    push dword ptr [ebp + 36]
    call _StartupCallSeen
    mov dword ptr [ebp + 36], eax   /* the slot's place now holds where to go on */
    mov esp, ebp
    popad
    popfd
    ret                             /* to the function's third byte; esp as at entry */

#define STARTUP_CALL_SLOTS 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, \
    16, 17, 18, 19, 20, 21, 22, 23

    .p2align 3
    .globl _StartupCallThunks
_StartupCallThunks:
    .irp slot, STARTUP_CALL_SLOTS
    .p2align 3, 0xCC
.Lthunk\slot:
    push \slot                     /* 6A imm8 */
    jmp .Lcommon                    /* EB rel8 or E9 rel32: 7 bytes at most */
    .endr
