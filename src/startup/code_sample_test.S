/*
 * Fixture for code_sample_test.cpp: four pages of code in a section of their own, which the
 * test changes in place as an unpacker would. Never run.
 */
    .section .samplecode,"xr"
    .p2align 12
    .globl _sampleCodeBegin
_sampleCodeBegin:
    .fill 16384, 1, 0xCC
    .globl _sampleCodeEnd
_sampleCodeEnd:
