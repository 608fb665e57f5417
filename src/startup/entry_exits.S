/*
 * ApplyDisplayPatches: the target of the jump that replaces the first instruction of the
 * host's entry routine (sub esp, 0x104 = 81 EC 04 01 00 00).
 *
 * Entry (as the host entered its entry routine with a near call):
 *     [esp]      caller's return address, the caller's arguments above it
 *     ebx, esi, edi, ebp, EFLAGS.DF   the caller's
 *
 * The body, PatchAndChooseExit (cdecl, returns int), runs on a 16-byte aligned stack with the
 * direction flag clear, as C code expects. Then one of two exits:
 *
 * Skip exit (PatchAndChooseExit returned non-zero): return to the entry routine's caller as a
 * plain `ret` from the entry routine would:
 *     esp = entry esp + 4; ebx, esi, edi, ebp and EFLAGS as at entry; eax = 1 (success for
 *     a caller that tests the routine's result); ecx, edx undefined.
 *
 * Continue exit (zero): nothing of this routine is left on the stack; esp = entry esp (the
 * caller's return address on top); ebx, esi, edi, ebp as at entry; then the displaced
 * instruction (sub esp, 0x104, whose flags the entry routine sees) and a jump to
 * EntryRoutineAddress + 6. eax, ecx, edx undefined.
 */
    .intel_syntax noprefix
    .text

    .globl _ApplyDisplayPatches
    .def _ApplyDisplayPatches; .scl 2; .type 32; .endef
_ApplyDisplayPatches:
    pushfd                          /* the caller's flags, DF included */
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi
    and esp, -16
    cld
    call _PatchAndChooseExit
    mov ecx, eax                    /* the skip decision survives the restores below */
    lea esp, [ebp - 12]
    pop edi
    pop esi
    pop ebx
    pop ebp
    popfd
    jecxz .Lcontinue                /* jecxz reads no flags */
    mov eax, 1
    ret

.Lcontinue:
    mov eax, dword ptr [_EntryRoutineAddress]
.Ldisplaced:
    sub esp, 0x104                  /* the displaced instruction, encoded as in the host */
.LdisplacedEnd:
    lea eax, [eax + (.LdisplacedEnd - .Ldisplaced)]   /* lea keeps the flags of the sub */
    jmp eax
