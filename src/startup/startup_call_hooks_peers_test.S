/*
 * Fixture for startup_call_hooks_peers_test.cpp: PEER_FIXTURES functions with the hot-patch
 * point as Wine 8 has it (five int3 bytes of padding, then mov edi, edi; push ebp;
 * mov ebp, esp), each 32 bytes from the last, peerFixtures the first. Each counts its runs in
 * peerFixtureRuns and returns 0x600D600D; changes eax only.
 */
#define PEER_FIXTURES 16

    .intel_syntax noprefix

    .data
    .globl _peerFixtureRuns
_peerFixtureRuns:   .long 0

    .text
    .p2align 5
    .fill 16, 1, 0xCC
    .globl _peerFixtures
_peerFixtures:
    .rept PEER_FIXTURES
    .byte 0x8B, 0xFF, 0x55, 0x8B, 0xEC
    lock inc dword ptr [_peerFixtureRuns]
    mov eax, 0x600D600D
    pop ebp
    ret
    .p2align 5, 0xCC
    .fill 16, 1, 0xCC
    .endr
