/*
 * Fixture for entry_exits_test.cpp: a stand-in for the host's entry routine and a caller
 * that enters it with every general register and EFLAGS seeded.
 *
 * Registers record (both directions): startup/register_record_test_support.h.
 */
#include "startup/register_record_test_support.h"

    .intel_syntax noprefix

    .data
    .globl _fakeEntryInput, _fakeEntryRuns, _fakeEntrySeen, _espBeforeCall
_fakeEntryInput:    .long 0x5EED5EED
_fakeEntryRuns:     .long 0
_fakeEntrySeen:     .fill 9, 4, 0      /* registers as the routine's body saw them */
_espBeforeCall:     .long 0
seedsPointer:       .long 0
seenPointer:        .long 0
savedEsp:           .long 0

    .text
/*
 * FakeEntryRoutine: begins like the host's entry routine (sub esp, 0x104; mov edx, [abs32]),
 * records the registers its body sees, counts its runs, returns 0x0BADF00D by plain `ret`.
 */
    .globl _FakeEntryRoutine
_FakeEntryRoutine:
    sub esp, 0x104
    mov edx, dword ptr [_fakeEntryInput]
    mov dword ptr [_fakeEntrySeen + REG_EDX], edx
    mov dword ptr [_fakeEntrySeen + REG_EBX], ebx
    mov dword ptr [_fakeEntrySeen + REG_ESI], esi
    mov dword ptr [_fakeEntrySeen + REG_EDI], edi
    mov dword ptr [_fakeEntrySeen + REG_EBP], ebp
    mov dword ptr [_fakeEntrySeen + REG_ESP], esp
    pushfd
    pop dword ptr [_fakeEntrySeen + REG_FLAGS]
    inc dword ptr [_fakeEntryRuns]
    mov eax, 0x0BADF00D
    add esp, 0x104
    ret

/*
 * void CallEntryWithSeeds(const Registers* seeds, Registers* seen)   (cdecl)
 * Switches to the stack that seeds->esp names, loads eax..ebp and EFLAGS from `seeds`, calls
 * FakeEntryRoutine, stores every register, the flags and esp as the caller sees them after the
 * call into `seen`. _espBeforeCall holds esp at the call (= seeds->esp). Restores the C
 * caller's stack and registers and clears DF before returning.
 */
    .globl _CallEntryWithSeeds
_CallEntryWithSeeds:
    push ebp
    push ebx
    push esi
    push edi
    mov eax, dword ptr [esp + 20]
    mov dword ptr [seedsPointer], eax
    mov eax, dword ptr [esp + 24]
    mov dword ptr [seenPointer], eax
    mov dword ptr [savedEsp], esp

    mov eax, dword ptr [seedsPointer]
    mov esp, dword ptr [eax + REG_ESP]
    LOAD_SEEDED_REGISTERS
    mov dword ptr [_espBeforeCall], esp
    call _FakeEntryRoutine

    pushfd
    push eax
    mov eax, dword ptr [seenPointer]
    pop dword ptr [eax + REG_EAX]
    pop dword ptr [eax + REG_FLAGS]
    mov dword ptr [eax + REG_EBX], ebx
    mov dword ptr [eax + REG_ECX], ecx
    mov dword ptr [eax + REG_EDX], edx
    mov dword ptr [eax + REG_ESI], esi
    mov dword ptr [eax + REG_EDI], edi
    mov dword ptr [eax + REG_EBP], ebp
    mov dword ptr [eax + REG_ESP], esp

    cld
    mov esp, dword ptr [savedEsp]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
