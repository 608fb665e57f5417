/*
 * Fixture for entry_exits_test.cpp: a stand-in for the host's entry routine and a caller
 * that enters it with every general register and EFLAGS seeded.
 *
 * Registers record (both directions), 4 bytes each, in this order:
 *     eax, ebx, ecx, edx, esi, edi, ebp, eflags, esp
 */
    .intel_syntax noprefix

    .set regEax, 0
    .set regEbx, 4
    .set regEcx, 8
    .set regEdx, 12
    .set regEsi, 16
    .set regEdi, 20
    .set regEbp, 24
    .set regFlags, 28
    .set regEsp, 32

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
    mov dword ptr [_fakeEntrySeen + regEdx], edx
    mov dword ptr [_fakeEntrySeen + regEbx], ebx
    mov dword ptr [_fakeEntrySeen + regEsi], esi
    mov dword ptr [_fakeEntrySeen + regEdi], edi
    mov dword ptr [_fakeEntrySeen + regEbp], ebp
    mov dword ptr [_fakeEntrySeen + regEsp], esp
    pushfd
    pop dword ptr [_fakeEntrySeen + regFlags]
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
    mov esp, dword ptr [eax + regEsp]
    push dword ptr [eax + regFlags]
    mov ebx, dword ptr [eax + regEbx]
    mov ecx, dword ptr [eax + regEcx]
    mov edx, dword ptr [eax + regEdx]
    mov esi, dword ptr [eax + regEsi]
    mov edi, dword ptr [eax + regEdi]
    mov ebp, dword ptr [eax + regEbp]
    mov eax, dword ptr [eax + regEax]
    popfd
    mov dword ptr [_espBeforeCall], esp
    call _FakeEntryRoutine

    pushfd
    push eax
    mov eax, dword ptr [seenPointer]
    pop dword ptr [eax + regEax]
    pop dword ptr [eax + regFlags]
    mov dword ptr [eax + regEbx], ebx
    mov dword ptr [eax + regEcx], ecx
    mov dword ptr [eax + regEdx], edx
    mov dword ptr [eax + regEsi], esi
    mov dword ptr [eax + regEdi], edi
    mov dword ptr [eax + regEbp], ebp
    mov dword ptr [eax + regEsp], esp

    cld
    mov esp, dword ptr [savedEsp]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
