// The item routine that replaces the host's own at its two call sites: it scales the current
// item's size pair and enters the host routine that draws it at its continuation point.
// The host's addresses, object offsets and constants: display/host_interface.h.
#include "display/host_interface.h"

        .intel_syntax noprefix

        .section .rdata,"dr"
        .balign 4
ReferenceFactor:
        .long AA_HOST_ITEM_REFERENCE_BITS       // 0.0015625 = 1/640 as a single

        .text

// ScaledItemCall
//   In:   ecx = item object; [esp] = return address; [esp+4..+20] = a1, a2, a3, a4, a5
//         (a4 a single: the scale; a1, a2, a3, a5 passed on uninterpreted).
//   Does: scaled pair = a4 x size pair[index] on the x87 unit, stored as two singles in this
//         frame; calls ReplacementPrologue with a1, a2, a3 on the stack and
//           eax = a5, esi = &records[index], edx = esi + 8, edi = &scaled pair.
//   Out:  returns removing 20 argument bytes; esi, edi restored; ebx, ebp never touched;
//         eax, ecx, edx, the x87 stack and the flags as the host routine left them.
//   Frame while the host routine runs: [esp] = edi, [esp+4] = esi, [esp+8] = scaled pair,
//   [esp+16] = return address, [esp+20] = a1.
        .set SIC_PAIR, 8
        .set SIC_ARGS, 20               // offset of a1 from esp once the frame is built
        .set SIC_SCALE, SIC_ARGS + 12
        .set SIC_A5, SIC_ARGS + 16
        .globl _ScaledItemCall
        .def _ScaledItemCall; .scl 2; .type 32; .endef
_ScaledItemCall:
        sub esp, 8                              // the scaled pair
        push esi
        push edi
        movzx eax, byte ptr [ecx + AA_HOST_ITEM_INDEX]
        mov edx, dword ptr [ecx + AA_HOST_ITEM_SIZE_PAIRS]
        fld dword ptr [edx + eax * 8]
        fmul dword ptr [esp + SIC_SCALE]
        fstp dword ptr [esp + SIC_PAIR]
        fld dword ptr [edx + eax * 8 + 4]
        fmul dword ptr [esp + SIC_SCALE]
        fstp dword ptr [esp + SIC_PAIR + 4]
        shl eax, 4
        mov esi, dword ptr [ecx + AA_HOST_ITEM_RECORDS]
        add esi, eax                            // esi = &records[index]
        lea edx, [esi + 8]
        lea edi, [esp + SIC_PAIR]
        mov eax, dword ptr [esp + SIC_A5]
        push dword ptr [esp + SIC_ARGS + 8]     // a3
        push dword ptr [esp + SIC_ARGS + 8]     // a2 (one slot further up now)
        push dword ptr [esp + SIC_ARGS + 8]     // a1
        call _ReplacementPrologue               // the host routine removes a1..a3
        pop edi
        pop esi
        lea esp, [esp + 8]                      // release the pair, flags untouched
        ret 20

// ReplacementPrologue
//   In:   [esp] = return address into ScaledItemCall, [esp+4..+12] = a1, a2, a3;
//         eax = a5; esi = &record; edx = esi + 8; edi = &scaled pair; ecx free.
//   Does: builds the host routine's 0x34-byte frame and the x87 state its code expects at
//         the continuation point, then jumps there:
//           ZF from test eax, eax (consumed by the host's jnz at continuation + 12; nothing
//           below changes the flags), [esp] = 0, [esp+0Ch] = (single) display.second,
//           st(0) = 0.0015625, st(1) = display.first (exact).
//   Out:  never returns itself; the host routine returns to ScaledItemCall and removes the
//         12 bytes of a1..a3. ecx = display object; eax, edx, esi, edi as received.
        .globl _ReplacementPrologue
        .def _ReplacementPrologue; .scl 2; .type 32; .endef
_ReplacementPrologue:
        sub esp, AA_HOST_DRAW_FRAME_SIZE
        test eax, eax
        mov ecx, dword ptr ds:AA_HOST_DISPLAY_OBJECT_VARIABLE
        fild dword ptr [ecx + AA_HOST_DISPLAY_FIRST]
        mov dword ptr [esp], 0
        fild dword ptr [ecx + AA_HOST_DISPLAY_SECOND]
        fstp dword ptr [esp + AA_HOST_DRAW_FRAME_SECOND]
        fld dword ptr [ReferenceFactor]
        jmp dword ptr [_DisplayMetrics + AA_DISPLAY_METRICS_CONTINUATION_OFFSET]
