/*
 * Fixture for start_routine_test.cpp: a stand-in for a packed host's entry routine, its first
 * eight bytes (sub esp, 0x104; mov edx, [abs32]) each XOR 5Ah until the test restores them.
 * Never run.
 */
    .intel_syntax noprefix
    .text
    .p2align 4
    .globl _PackedEntryRoutine
_PackedEntryRoutine:
    .byte 0x81 ^ 0x5A, 0xEC ^ 0x5A, 0x04 ^ 0x5A, 0x01 ^ 0x5A
    .byte 0x00 ^ 0x5A, 0x00 ^ 0x5A, 0x8B ^ 0x5A, 0x15 ^ 0x5A
    .long 0
    add esp, 0x104
    ret
