/*
 * Fixture for two_byte_site_test.cpp: a page of its own that the test makes a guard page, and a
 * two-byte site (jmp +5 seven bytes before push 0; push 0; call; add esp, 8; mov eax, 1;
 * pop ebx). Never run.
 */
    .intel_syntax noprefix
    .text
    .p2align 12
    .globl _guardedBlock
_guardedBlock:
    .fill 4096, 1, 0xCC
    .globl _twoByteSite
_twoByteSite:
    .byte 0xEB, 0x05, 0x90, 0x90, 0x90, 0x90, 0x90
    .byte 0x6A, 0x00, 0x6A, 0x00, 0xE8, 0x00, 0x00, 0x00, 0x00
    .byte 0x83, 0xC4, 0x08, 0xB8, 0x01, 0x00, 0x00, 0x00, 0x5B
    .p2align 4, 0xCC
