// One atomic two-byte store into code that other threads may be running: xchg with a memory
// operand is always locked, and a locked access is atomic whatever its alignment (across a
// cache line too, where a plain 16-bit store is not).
    .intel_syntax noprefix

    .set ARG_ADDRESS, 4          // [esp + 4]
    .set ARG_VALUE, 8            // [esp + 8], low 16 bits used

    .text
    .globl _aa_ExchangeWord
    .def _aa_ExchangeWord; .scl 2; .type 32; .endef

// uint32_t aa_ExchangeWord(uintptr_t address, uint32_t value)                    cdecl
//   in:  address and value on the stack
//   out: the word at address holds value's low 16 bits, written in one locked access;
//        eax = the word it replaced, zero-extended
//   clobbers eax, ecx; every other register and the flags are kept
_aa_ExchangeWord:
    mov ecx, [esp + ARG_ADDRESS]
    mov eax, [esp + ARG_VALUE]
    xchg word ptr [ecx], ax
    movzx eax, ax
    ret
