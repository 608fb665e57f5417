/*
 * Fixture for startup_call_hooks_test.cpp: a function with a hot-patch point that records the
 * registers it is entered with, and a caller that enters it with every general register and
 * EFLAGS (DF included) seeded.
 *
 * Registers record: startup/register_record_test_support.h.
 */
#include "startup/register_record_test_support.h"

    .intel_syntax noprefix

    .data
    .globl _hotPatchedSeen, _hotPatchedRuns, _resumedCallResult
_hotPatchedSeen:    .fill 9, 4, 0      /* registers as the function saw them at its entry */
_hotPatchedRuns:    .long 0
savedEsp:           .long 0
savedEbp:           .long 0
savedEbx:           .long 0
savedEsi:           .long 0
savedEdi:           .long 0
espAtCallOut:       .long 0
_resumedCallResult: .long 0

    .text
/*
 * HotPatchedFunction: five bytes of int3 padding (as Wine 8 has it), then mov edi, edi; push ebp; mov ebp, esp,
 * the prologue of a system function built for hot-patching. Records eax..edi, the caller's
 * ebp, EFLAGS and esp as they were at its first byte, counts its runs and returns 0x600D600D.
 * It changes eax only.
 */
    .p2align 4
    .fill 16, 1, 0xCC
    .globl _HotPatchedFunction
_HotPatchedFunction:
    /* mov edi, edi; push ebp; mov ebp, esp as the system's compiler encodes them */
    .byte 0x8B, 0xFF, 0x55, 0x8B, 0xEC
    pushfd
    pop dword ptr [_hotPatchedSeen + REG_FLAGS]
    mov dword ptr [_hotPatchedSeen + REG_EAX], eax
    mov dword ptr [_hotPatchedSeen + REG_EBX], ebx
    mov dword ptr [_hotPatchedSeen + REG_ECX], ecx
    mov dword ptr [_hotPatchedSeen + REG_EDX], edx
    mov dword ptr [_hotPatchedSeen + REG_ESI], esi
    mov dword ptr [_hotPatchedSeen + REG_EDI], edi
    mov eax, dword ptr [ebp]
    mov dword ptr [_hotPatchedSeen + REG_EBP], eax
    lea eax, [ebp + 4]
    mov dword ptr [_hotPatchedSeen + REG_ESP], eax
    lock inc dword ptr [_hotPatchedRuns]
    mov eax, 0x600D600D
    pop ebp
    ret

/*
 * void CallHotPatchedWithSeeds(const Registers* seeds, uint32_t* espAtCall)   (cdecl)
 * Loads eax..ebp and EFLAGS from `seeds` (its esp field is not used), calls HotPatchedFunction
 * and stores esp as it was at the call into *espAtCall. Restores the C caller's registers and
 * clears DF before returning.
 */
    .globl _CallHotPatchedWithSeeds
_CallHotPatchedWithSeeds:
    mov dword ptr [savedEbp], ebp
    mov dword ptr [savedEbx], ebx
    mov dword ptr [savedEsi], esi
    mov dword ptr [savedEdi], edi
    mov eax, dword ptr [esp + 8]
    mov dword ptr [espAtCallOut], eax
    mov eax, dword ptr [esp + 4]    /* seeds */
    LOAD_SEEDED_REGISTERS
    mov dword ptr [savedEsp], esp
    call _HotPatchedFunction
    cld
    mov ecx, dword ptr [espAtCallOut]
    mov edx, dword ptr [savedEsp]
    mov dword ptr [ecx], edx
    mov ebp, dword ptr [savedEbp]
    mov ebx, dword ptr [savedEbx]
    mov esi, dword ptr [savedEsi]
    mov edi, dword ptr [savedEdi]
    ret

/*
 * HotPatchedAcrossWords: the same prologue two bytes past a 16-byte boundary, so that its
 * padding crosses an aligned 8-byte word. Counts its runs in hotPatchedRuns and returns
 * 0x0DD0600D; changes eax only.
 */
    .p2align 4
    .fill 18, 1, 0xCC
    .globl _HotPatchedAcrossWords
_HotPatchedAcrossWords:
    .byte 0x8B, 0xFF, 0x55, 0x8B, 0xEC
    lock inc dword ptr [_hotPatchedRuns]
    mov eax, 0x0DD0600D
    pop ebp
    ret

/*
 * CallReturnedHere: the return address a test gives a thread that it sets down inside a hooked
 * call: stores eax (the function's result) in resumedCallResult and ends the thread with exit
 * code 0.
 */
    .globl _CallReturnedHere
_CallReturnedHere:
    mov dword ptr [_resumedCallResult], eax
    push 0
    call _ExitThread@4
