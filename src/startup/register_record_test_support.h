/* The record of the general registers, EFLAGS and esp that the start-up's x86 test fixtures
   seed and read back: one layout for the fixtures (.S, through the C preprocessor) and the
   tests (C++), and the fixtures' load of every seed. */
#ifndef ANYASPECT_STARTUP_REGISTER_RECORD_H
#define ANYASPECT_STARTUP_REGISTER_RECORD_H

#define REG_EAX 0
#define REG_EBX 4
#define REG_ECX 8
#define REG_EDX 12
#define REG_ESI 16
#define REG_EDI 20
#define REG_EBP 24
#define REG_FLAGS 28
#define REG_ESP 32
#define REG_RECORD_SIZE 36

#ifdef __ASSEMBLER__
/* clang-format off */
/* Loads eax, ebx, ecx, edx, esi, edi, ebp and EFLAGS from the record at eax (its esp is not
   used); uses 4 bytes of the stack meanwhile. */
.macro LOAD_SEEDED_REGISTERS
    push dword ptr [eax + REG_FLAGS]
    mov ebx, dword ptr [eax + REG_EBX]
    mov ecx, dword ptr [eax + REG_ECX]
    mov edx, dword ptr [eax + REG_EDX]
    mov esi, dword ptr [eax + REG_ESI]
    mov edi, dword ptr [eax + REG_EDI]
    mov ebp, dword ptr [eax + REG_EBP]
    mov eax, dword ptr [eax + REG_EAX]
    popfd
.endm
/* clang-format on */
#else
#include <cstddef>
#include <cstdint>

struct Registers {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp, flags, esp;
};
static_assert(offsetof(Registers, flags) == REG_FLAGS && offsetof(Registers, esp) == REG_ESP &&
              sizeof(Registers) == REG_RECORD_SIZE);

/* The status flags (CF PF AF ZF SF OF) and the direction flag. */
inline constexpr uint32_t kDirectionFlag = 0x400;
inline constexpr uint32_t kStatusFlags = 0x8D5 | kDirectionFlag;
#endif

#endif
