/* uint32_t aa_call_with_zero_args(const void* function, uint32_t argBytes, uint32_t* popped)
   (cdecl): calls function with argBytes / 4 zero dwords as its arguments and reports how many
   bytes the callee popped on return (argBytes for a correct stdcall callee, 0 for cdecl).

   Register contract: eax is the callee's eax; ebx, esi, edi and ebp are preserved; ecx and
   edx are clobbered. esi holds the stack pointer at the call across the callee, which must
   preserve it (every Windows calling convention does). */
    .text
    .globl _aa_call_with_zero_args
_aa_call_with_zero_args:
    push %ebp
    mov %esp, %ebp
    push %esi
    push %edi
    push %ebx
    /* ebp frame: [ebp] old ebp, [ebp+4] return address, then the three arguments; below ebp
       the three saved registers. */
    .set frame_function, 8
    .set frame_arg_bytes, 12
    .set frame_popped, 16
    .set saved_bytes, 3 * 4
    mov frame_arg_bytes(%ebp), %ecx
    shr $2, %ecx
push_zero:
    test %ecx, %ecx
    jz call_function
    push $0
    dec %ecx
    jmp push_zero
call_function:
    mov %esp, %esi
    call *frame_function(%ebp)
    mov %esp, %ecx
    sub %esi, %ecx
    mov frame_popped(%ebp), %edx
    mov %ecx, (%edx)
    lea -saved_bytes(%ebp), %esp
    pop %ebx
    pop %edi
    pop %esi
    pop %ebp
    ret
