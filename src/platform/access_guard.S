// Frame-based structured exception handling for the scan: an exception registration record on
// this stack, linked at the head of the thread's FS:[0] chain for the duration of one call.
#include "platform/access_guard_layout.h"

    .intel_syntax noprefix

// Extended registration record (platform/access_guard_layout.h, GuardRecord in
// access_guard_windows.cpp).
    .set RECORD_NEXT, AA_GUARD_RECORD_NEXT
    .set RECORD_HANDLER, AA_GUARD_RECORD_HANDLER
    .set RECORD_RESUME_ESP, AA_GUARD_RECORD_RESUME_ESP
    .set RECORD_RESUME_EBP, AA_GUARD_RECORD_RESUME_EBP
    .set RECORD_RESUME_EIP, AA_GUARD_RECORD_RESUME_EIP
    .set RECORD_FAULT, AA_GUARD_RECORD_FAULT
    .set RECORD_SIZE, AA_GUARD_RECORD_SIZE
    .set SAVED_REGISTERS, 12     // ebx, esi, edi below the saved ebp
    .set ARG_BODY, 8             // [ebp + 8]
    .set ARG_CONTEXT, 12         // [ebp + 12]
    .set ARG_FAULT, 16           // [ebp + 16]

    .text
    .globl _aa_GuardedCall
    .def _aa_GuardedCall; .scl 2; .type 32; .endef

// int aa_GuardedCall(void (*body)(void*), void* context, GuardFault* fault)      cdecl
//   in:  body, context and fault (null: not reported) on the stack
//   out: eax = 1 when body returned, 0 when the handler resumed at `resume` after an access
//        violation or a guard-page violation, which the handler has then written to *fault
//        (code, address read); FS:[0] is the head it was on entry in both cases
//   keeps ebx, esi, edi, ebp, esp (body is called with esp aligned to 16 bytes)
//   `resume` is entered with esp = the record and ebp = this frame (set by the handler);
//   every other register is whatever the fault left.
_aa_GuardedCall:
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi
    sub esp, RECORD_SIZE
    mov eax, fs:[0]
    mov [esp + RECORD_NEXT], eax
    mov dword ptr [esp + RECORD_HANDLER], offset _aa_AccessGuardHandler
    mov [esp + RECORD_RESUME_ESP], esp
    mov [esp + RECORD_RESUME_EBP], ebp
    mov dword ptr [esp + RECORD_RESUME_EIP], offset resume
    mov eax, [ebp + ARG_FAULT]
    mov [esp + RECORD_FAULT], eax
    mov fs:[0], esp

    and esp, -16
    sub esp, 12
    push dword ptr [ebp + ARG_CONTEXT]
    call dword ptr [ebp + ARG_BODY]
    mov eax, 1
    jmp unlink
resume:
    xor eax, eax
unlink:
    lea esp, [ebp - SAVED_REGISTERS - RECORD_SIZE]
    mov ecx, [esp + RECORD_NEXT]
    mov fs:[0], ecx
    add esp, RECORD_SIZE
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret
