/*
 * Fixture for entry_exits_test.cpp: the patch routine's body as the exits call it. Records esp
 * and EFLAGS exactly as the call left them (no compiler prologue can realign anything first),
 * then continues in the C++ stand-in TestBody, which returns the exit to take.
 */
    .intel_syntax noprefix

    .data
    .globl _bodyEntryEsp, _bodyEntryFlags
_bodyEntryEsp:      .long 0     /* esp at entry: [esp] is the return address */
_bodyEntryFlags:    .long 0

    .text
    .globl _PatchAndChooseExit
_PatchAndChooseExit:
    mov dword ptr [_bodyEntryEsp], esp
    pushfd
    pop dword ptr [_bodyEntryFlags]
    jmp _TestBody
