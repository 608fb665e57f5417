/*
 * The start-up call thunk: the target of the call that a hook puts into the padding before
 * a hooked function (startup_call_hooks.cpp). That call's return address, which it leaves on
 * the stack, is the hooked function's own first byte.
 *
 * Entry (a call of the hooked function, by way of EB F9 at the function and E8 rel32 in the
 * padding before it):
 *     [esp]      the hooked function's address
 *     [esp+4]    the caller's return address, the function's arguments above it
 *     eax, ecx, edx, ebx, esi, edi, ebp, EFLAGS (DF included)   the caller's
 *
 * It calls
 *     uint32_t StartupCallSeen(uint32_t function, uint32_t returnAddress)     (cdecl)
 * on a 16-byte aligned stack with the direction flag clear, and then jumps to the address it
 * returned (the hooked function's third byte, behind its mov edi, edi) with esp, all eight
 * general registers and EFLAGS exactly as at the caller's call: the function runs as if called
 * directly. The x87 stack is empty and the SSE registers are free at any call of a system
 * function; StartupCallSeen changes neither the x87 control word nor MXCSR.
 */
    .intel_syntax noprefix
    .text

    .p2align 4
    .globl _StartupCallThunk
_StartupCallThunk:
    pushfd
    pushad                          /* edi esi ebp (esp) ebx edx ecx eax: 32 bytes */
    mov ebp, esp                    /* [ebp+32] EFLAGS, [ebp+36] function, [ebp+40] return */
    cld
    and esp, -16
    sub esp, 8
    push dword ptr [ebp + 40]
    push dword ptr [ebp + 36]
    call _StartupCallSeen
    mov dword ptr [ebp + 36], eax   /* the function's place now holds where to go on */
    mov esp, ebp
    popad
    popfd
    ret                             /* to the function's third byte; esp as at the call */
