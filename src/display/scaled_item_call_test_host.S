// Test doubles around ScaledItemCall: a harness that calls it the way the host does and a
// fake host routine at a continuation point that records what it was handed.
#include "display/host_interface.h"
#include "display/scaled_item_call_test_layout.h"

        .intel_syntax noprefix

        .set HOST_FRAME_SIZE, AA_HOST_DRAW_FRAME_SIZE

        .data
        .balign 4
        .globl _FakeHostItemFactor
_FakeHostItemFactor:
        .long 0x3F400000                // 0.75, the fake host's constant

        .text

// CallScaledItem (cdecl): void CallScaledItem(ItemCall* call)
//   Loads ecx, esi, edi, ebx, ebp from the record, pushes a5..a1, calls ScaledItemCall and
//   records esp, esi, edi, ebx, ebp, eax, edx and the x87 status word after the call. The
//   record pointer is kept on the stack, so a wrong stack pointer on return faults here.
//   Preserves ebx, esi, edi, ebp for its C++ caller.
        .globl _CallScaledItem
_CallScaledItem:
        push ebp
        push ebx
        push esi
        push edi
        mov eax, dword ptr [esp + 20]
        push eax
        fnstsw word ptr [eax + IC_FPU_BEFORE]
        mov dword ptr [eax + IC_ESP_BEFORE], esp
        push dword ptr [eax + IC_ARGS + 16]
        push dword ptr [eax + IC_ARGS + 12]
        push dword ptr [eax + IC_ARGS + 8]
        push dword ptr [eax + IC_ARGS + 4]
        push dword ptr [eax + IC_ARGS]
        mov ecx, dword ptr [eax + IC_OBJECT]
        mov esi, dword ptr [eax + IC_IN_ESI]
        mov edi, dword ptr [eax + IC_IN_EDI]
        mov ebx, dword ptr [eax + IC_IN_EBX]
        mov ebp, dword ptr [eax + IC_IN_EBP]
        call _ScaledItemCall
        push eax
        mov eax, dword ptr [esp + 4]
        mov dword ptr [eax + IC_OUT_ESI], esi
        mov dword ptr [eax + IC_OUT_EDI], edi
        mov dword ptr [eax + IC_OUT_EBX], ebx
        mov dword ptr [eax + IC_OUT_EBP], ebp
        mov dword ptr [eax + IC_OUT_EDX], edx
        pop dword ptr [eax + IC_OUT_EAX]
        mov dword ptr [eax + IC_ESP_AFTER], esp
        fnstsw word ptr [eax + IC_FPU_AFTER]
        pop eax
        pop edi
        pop esi
        pop ebx
        pop ebp
        ret

// FakeContinuation: the continuation point of a fake host routine. Its first bytes are the
// sequence the plug-in looks for (fmul st0,st1; fld [esp+0Ch]; fmul [factor]; jnz short).
//   In:   as ReplacementPrologue leaves it; a1 ([esp+34h+4]) points to an Observation.
//   Does: records the two products, whether jnz was taken, st(1), the frame words at 0 and
//         0Ch, the pair at edi, esi, edx, a2 and a3; pops the x87 stack empty again.
//   Out:  returns to ScaledItemCall removing a1..a3, with eax, edx, esi, edi set to marker
//         values; ebx and ebp untouched.
        .globl _FakeContinuation
_FakeContinuation:
        fmul st(0), st(1)
        fld dword ptr [esp + 0x0C]
        fmul dword ptr [_FakeHostItemFactor]
        jnz 1f
        mov eax, 0
        jmp 2f
1:      mov eax, 1
2:      mov ecx, dword ptr [esp + HOST_FRAME_SIZE + 4]
        mov dword ptr [ecx + OB_JNZ], eax
        fstp dword ptr [ecx + OB_SECOND]
        fstp dword ptr [ecx + OB_PRODUCT]
        fistp dword ptr [ecx + OB_FIRST]
        mov eax, dword ptr [esp]
        mov dword ptr [ecx + OB_FRAME0], eax
        mov eax, dword ptr [esp + AA_HOST_DRAW_FRAME_SECOND]
        mov dword ptr [ecx + OB_FRAME_SECOND], eax
        mov eax, dword ptr [edi]
        mov dword ptr [ecx + OB_PAIR], eax
        mov eax, dword ptr [edi + 4]
        mov dword ptr [ecx + OB_PAIR + 4], eax
        mov dword ptr [ecx + OB_ESI], esi
        mov dword ptr [ecx + OB_EDX], edx
        mov eax, dword ptr [esp + HOST_FRAME_SIZE + 8]
        mov dword ptr [ecx + OB_A2], eax
        mov eax, dword ptr [esp + HOST_FRAME_SIZE + 12]
        mov dword ptr [ecx + OB_A3], eax
        mov eax, FAKE_HOST_EAX
        mov edx, FAKE_HOST_EDX
        mov esi, FAKE_HOST_ESI
        mov edi, FAKE_HOST_EDI
        add esp, HOST_FRAME_SIZE
        ret 12
