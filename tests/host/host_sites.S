// The test host's game code: every code sequence the plug-in looks for, as real routines that
// the host's own flow (host_main.c) runs. Each routine records what it computed in the host's
// data below, so the driver can print it. Variant switches come from host_layout.h.
//
// Calling convention of the routines the driver calls (C name = label without "_"): cdecl,
// no arguments unless stated, eax/ecx/edx clobbered, ebx/esi/edi/ebp preserved, x87 stack
// left empty.
#include "draw_prologue.h"
#include "host_layout.h"

    .intel_syntax noprefix

// The routines' section: .text, or (HOST_ENCRYPTED_CODE) a code section of their own, which the
// driver encrypts in place before the plug-ins load and decrypts at the unpack.
#if HOST_ENCRYPTED_CODE
#define HOST_CODE_SECTION .section .hostcode,"xr"
#else
#define HOST_CODE_SECTION .text
#endif

// Jumps to `fail` unless ebx, esi, edi and ebp still hold the sentinels that host_call_entry
// loads before it calls the entry routine.
.macro JUMP_UNLESS_SENTINELS fail
    cmp ebx, HOST_SENTINEL_EBX
    jne \fail
    cmp esi, HOST_SENTINEL_ESI
    jne \fail
    cmp edi, HOST_SENTINEL_EDI
    jne \fail
    cmp ebp, HOST_SENTINEL_EBP
    jne \fail
.endm


// ------------------------------------------------------------------------------------------
// Data
// ------------------------------------------------------------------------------------------
    .data
    .p2align 2
// Resolution: the width variable and, in the word after it, the height; then the depth.
    .globl _host_resolution
_host_resolution:
    .long 0, 0
    .globl _host_depth
_host_depth:
    .long 0
// Where the split-height variant stores its height default instead of the word after the width.
    .globl _host_height_default
_host_height_default:
    .long 0
// Value the entry routine's mov edx reads.
host_intro_count:
    .long HOST_INTRO_COUNT
    .globl _host_intro_played
_host_intro_played:
    .long 0
    .globl _host_entry2_ran
_host_entry2_ran:
    .long 0
// Single-precision constants of the host.
host_factor:
    .long HOST_FACTOR_BITS
host_width_f:
    .long HOST_WIDTH_F_BITS
host_height_f:
    .long HOST_HEIGHT_F_BITS
host_offset:
    .long HOST_OFFSET_BITS
// The angle the FOV site converts (the driver sets it to 1.0 for one more run of the site).
    .globl _host_fov_degrees
_host_fov_degrees:
    .long HOST_FOV_DEGREES_BITS
host_item_reference:
    .long HOST_ITEM_REFERENCE_BITS
host_item_second:
    .long HOST_ITEM_SECOND_BITS
// Gate of the two-byte site: non-zero, so the conditional jump there is taken.
host_two_byte_gate:
    .long 1
// Object of the factor site (an integer at +0Ch) and of the offset method (a dword at +100h).
host_factor_object:
    .long 0, 0, 0, 7
host_offset_object:
    .fill 0x40, 4, 0
    .long 0x12345

    .bss
    .p2align 2
// Entry call checks.
    .globl _host_entry_eax
_host_entry_eax:            .space 4
    .globl _host_entry_regs_ok
_host_entry_regs_ok:        .space 4    // esp, ebx, esi, edi, ebp preserved across the call
    .globl _host_intro_frame_ok
_host_intro_frame_ok:       .space 4    // body ran with esp = caller's esp - 4 - 104h
    .globl _host_intro_regs_ok
_host_intro_regs_ok:        .space 4    // body ran with the caller's ebx, esi, edi, ebp
host_entry_caller_esp:      .space 4
    .globl _host_two_byte_outcome
_host_two_byte_outcome:     .space 4
// Width/height consumers, offset method.
    .globl _host_form_a_out
_host_form_a_out:           .space 8
    .globl _host_form_b_out
_host_form_b_out:           .space 16
    .globl _host_offset_out
_host_offset_out:           .space 4
// Factor sites by match index, factor loads by match index.
    .globl _host_fmul_inputs
_host_fmul_inputs:          .space 4 * HOST_FMUL_SITES
    .globl _host_fmul_results
_host_fmul_results:         .space 4 * HOST_FMUL_SITES
    .globl _host_fld_results
_host_fld_results:          .space 4 * HOST_FLD_SITES
    .globl _host_fov_next
_host_fov_next:             .space 4
host_display_read:          .space 4

// The block that spans the display-object pointer variable's fixed address (the read-only
// variant has its flags cleared of "writable" after the link).
    .section .hostmem,"bw"
    .globl _host_memory_begin
_host_memory_begin:
    .space 0x600000
    .globl _host_memory_end
_host_memory_end:

#if HOST_BIG_CODE_MIB
// A large section, uninitialised in the file, that the driver fills with random bytes before
// it loads the plug-ins: the search region of a large game. Declared as data so that the link
// places it after .hostmem (whose address is fixed); its flags become code after the link.
    .section .hostbig,"bw"
    .globl _host_big_code_begin
_host_big_code_begin:
    .space HOST_BIG_CODE_MIB * 0x100000
    .globl _host_big_code_end
_host_big_code_end:
#endif

    HOST_CODE_SECTION
    .globl _host_code_begin
_host_code_begin:

// Int3 padding between routines, so no routine's bytes run into the next one's pattern.
#define ROUTINE .p2align 4, 0xCC

// A page of int3 inside the code that nothing runs: the `fault=guard_page` option turns it
// into a guard page while the plug-in searches.
    .p2align 12, 0xCC
    .globl _host_guard_block
_host_guard_block:
    .fill 4096, 1, 0xCC

// ------------------------------------------------------------------------------------------
// Start-up
// ------------------------------------------------------------------------------------------

// host_store_resolution_defaults: width 1024, height 768 (the split-height variant: into
// host_height_default), depth 16.
    ROUTINE
    .globl _host_store_resolution_defaults
_host_store_resolution_defaults:
#if HOST_RESOLUTION_STORES
    mov dword ptr [_host_resolution], HOST_DEFAULT_WIDTH
#if HOST_SPLIT_HEIGHT
    mov dword ptr [_host_height_default], HOST_DEFAULT_HEIGHT
#else
    mov dword ptr [_host_resolution + 4], HOST_DEFAULT_HEIGHT
#endif
    mov dword ptr [_host_depth], HOST_DEFAULT_DEPTH
#else
    mov eax, HOST_DEFAULT_WIDTH                 // same stores through a register
    mov dword ptr [_host_resolution], eax
    mov eax, HOST_DEFAULT_HEIGHT
    mov dword ptr [_host_resolution + 4], eax
    mov eax, HOST_DEFAULT_DEPTH
    mov dword ptr [_host_depth], eax
#endif
    ret

// host_set_display_object(object): cdecl; stores the pointer into the fixed variable (and
// into the variable the host's own load reads, where that is another one).
    ROUTINE
    .globl _host_set_display_object
_host_set_display_object:
    mov eax, dword ptr [esp + 4]
    mov dword ptr [HOST_DISPLAY_OBJECT_VAR], eax
    mov dword ptr [HOST_DISPLAY_LOAD_VAR], eax
    ret

// host_read_display_object(): cdecl; eax = the display object's first dword, read through the
// pointer variable as the host's own code does; host_display_read = the edx it stores.
    ROUTINE
    .globl _host_read_display_object
_host_read_display_object:
    push esi
    lea esi, [host_display_read]
    mov edx, HOST_DISPLAY_READ_TAG
#if HOST_DISPLAY_LOAD
    mov ecx, dword ptr [HOST_DISPLAY_LOAD_VAR]  // 8B 0D: the sequence
    mov dword ptr [esi], edx                    // 89 16
    mov eax, dword ptr [ecx]                    // 8B 01
    push 0x20                                   // 6A 20
#else
    mov eax, dword ptr [HOST_DISPLAY_LOAD_VAR]  // the same by another encoding
    mov ecx, eax
    mov dword ptr [esi], edx
    mov eax, dword ptr [ecx]
    push 0x20
#endif
    pop ecx
    pop esi
    ret

// ------------------------------------------------------------------------------------------
// Entry routine: reached by a near call, leaves by a plain ret, eax = 1.
// In: ebx/esi/edi/ebp = the HOST_SENTINEL_* values (host_call_entry sets them).
// ------------------------------------------------------------------------------------------
    ROUTINE
    .globl _host_entry_routine
_host_entry_routine:
#if HOST_PACKED
    // sub esp, 104h; mov edx, [host_intro_count], each byte XOR HOST_PACK_KEY; the driver
    // restores them as an unpacker would.
    .byte 0x81 ^ HOST_PACK_KEY, 0xEC ^ HOST_PACK_KEY, 0x04 ^ HOST_PACK_KEY, 0x01 ^ HOST_PACK_KEY
    .byte 0x00 ^ HOST_PACK_KEY, 0x00 ^ HOST_PACK_KEY, 0x8B ^ HOST_PACK_KEY, 0x15 ^ HOST_PACK_KEY
    .long host_intro_count
#else
    sub esp, 0x104
    mov edx, dword ptr [host_intro_count]
#endif
    mov dword ptr [esp + 0x100], edx            // the intro's frame holds its count
    lea eax, [esp + 0x108]
    xor ecx, ecx
    cmp eax, dword ptr [host_entry_caller_esp]
    sete cl
    mov dword ptr [_host_intro_frame_ok], ecx
    xor ecx, ecx
    JUMP_UNLESS_SENTINELS 1f
    inc ecx
1:  mov dword ptr [_host_intro_regs_ok], ecx
    mov edx, dword ptr [esp + 0x100]
    add dword ptr [_host_intro_played], edx     // "play" the intro
    mov eax, 1
    add esp, 0x104
    ret

// host_call_entry: calls the entry routine with sentinel registers and records eax and
// whether esp, ebx, esi, edi and ebp came back unchanged. Restores esp itself, so a wrong
// stack pointer is recorded rather than fatal.
    ROUTINE
    .globl _host_call_entry
_host_call_entry:
    push ebp
    push ebx
    push esi
    push edi
    mov ebx, HOST_SENTINEL_EBX
    mov esi, HOST_SENTINEL_ESI
    mov edi, HOST_SENTINEL_EDI
    mov ebp, HOST_SENTINEL_EBP
    mov dword ptr [host_entry_caller_esp], esp
    call _host_entry_routine
    mov dword ptr [_host_entry_eax], eax
    xor ecx, ecx
    cmp esp, dword ptr [host_entry_caller_esp]
    jne 1f
    JUMP_UNLESS_SENTINELS 1f
    inc ecx
1:  mov dword ptr [_host_entry_regs_ok], ecx
    mov esp, dword ptr [host_entry_caller_esp]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret

// ------------------------------------------------------------------------------------------
// Two-byte site: the jnz 7 bytes before "push 0; push 0; call; add esp, 8; mov eax, 1;
// pop ebx" skips the store of HOST_TWO_BYTE_FELL_THROUGH; the callee records ebx.
// ------------------------------------------------------------------------------------------
    ROUTINE
    .globl _host_two_byte_site
_host_two_byte_site:
    push ebx
    mov ebx, HOST_TWO_BYTE_JUMPED
    cmp dword ptr [host_two_byte_gate], 0
    jnz 1f                                      // 75 05: the two bytes
    mov ebx, HOST_TWO_BYTE_FELL_THROUGH         // BB imm32
1:
#if HOST_TWO_BYTE_LATE
    // push 0; push 0, each byte XOR HOST_PACK_KEY; the driver restores them after the entry
    // routine, as an unpacker that writes the image in order would.
    .globl _host_two_byte_pushes
_host_two_byte_pushes:
    .byte 0x6A ^ HOST_PACK_KEY, 0x00 ^ HOST_PACK_KEY, 0x6A ^ HOST_PACK_KEY, 0x00 ^ HOST_PACK_KEY
#else
    push 0
    push 0
#endif
    call host_two_byte_callee
    add esp, 8
#if HOST_TWO_BYTE_SITE
    mov eax, 1
#else
    xor eax, eax                                // eax = 1 by another encoding
    inc eax
#endif
    pop ebx
    ret

// host_two_byte_callee(0, 0): cdecl; ebx = the outcome.
    ROUTINE
host_two_byte_callee:
    mov dword ptr [_host_two_byte_outcome], ebx
    ret

// ------------------------------------------------------------------------------------------
// Width and height consumers.
// ------------------------------------------------------------------------------------------
#if HOST_FORM_A
// host_form_a(float* width, float* height): loads both through address operands; the
// height's operand lies 18 bytes after the start of the routine.
    ROUTINE
    .globl _host_form_a
_host_form_a:
    fld dword ptr [host_width_f]
    mov eax, dword ptr [esp + 4]
    mov ecx, dword ptr [esp + 8]
    fstp dword ptr [eax]
    fld dword ptr [host_height_f]
    fstp dword ptr [ecx]
    ret
#endif

#if HOST_FORM_B
// host_form_b(float* w0, float* h0, float* w1, float* h1): stores four immediates, at
// routine + 10, + 16, + 33 and + 39.
    ROUTINE
    .globl _host_form_b
_host_form_b:
    mov eax, dword ptr [esp + 4]
    mov ecx, dword ptr [esp + 8]
    mov dword ptr [eax], HOST_FORMB_0_BITS
    mov dword ptr [ecx], HOST_FORMB_1_BITS
    mov eax, dword ptr [esp + 0x0C]
    {disp32} mov ecx, dword ptr [esp + 0x10]
    mov dword ptr [eax], HOST_FORMB_2_BITS
    mov dword ptr [ecx], HOST_FORMB_3_BITS
    ret
#endif

// ------------------------------------------------------------------------------------------
// Horizontal-offset method. host_offset_site: loads the offset and the object's field,
// records the offset.
// ------------------------------------------------------------------------------------------
    ROUTINE
    .globl _host_offset_method
_host_offset_method:
host_offset_method:                             // thiscall: ecx = object
    fld dword ptr [host_offset]
    push esi
#if HOST_OFFSET_SITE
    {load} mov esi, ecx                         // 8B F1
#else
    mov esi, ecx                                // 89 CE
#endif
    mov eax, dword ptr [esi + 0x100]
    fstp dword ptr [_host_offset_out]
    pop esi
    ret

    ROUTINE
    .globl _host_offset_site
_host_offset_site:
    mov ecx, offset host_offset_object
    call host_offset_method
    ret

// ------------------------------------------------------------------------------------------
// Multiplications by the host's horizontal factor, one small routine per match index
// (ascending address), each recording input x factor in host_fmul_results[index]. Index
// HOST_FACTOR_INDEX is the factor site, HOST_FOV_INDEX the field-of-view site. The table
// host_fmul_sites lists the routines in index order.
// ------------------------------------------------------------------------------------------
    .section .rdata,"dr"
    .p2align 2
    .globl _host_fmul_sites
_host_fmul_sites:
    HOST_CODE_SECTION

    .set site, 0
    .rept HOST_FMUL_SITES
    ROUTINE
1:
    .if site == HOST_FACTOR_INDEX
    push edi
    mov edi, offset host_factor_object
    sub esp, 0x24
    fld dword ptr [_host_fmul_inputs + 4 * site]
#if HOST_FACTOR_SITE
    push eax                                    // 50
#else
    push ecx                                    // 51
#endif
    fmul dword ptr [host_factor]
    fstp dword ptr [esp + 0x20]
    fild dword ptr [edi + 0x0C]
    fstp st(0)
    mov eax, dword ptr [esp + 0x20]
    mov dword ptr [_host_fmul_results + 4 * site], eax
    add esp, 0x28
    pop edi
    ret
    .elseif site == HOST_FOV_INDEX
    // Converts the view angle and picks the next table entry: count = (end - begin) / 4,
    // next = index + 1 if below count, else 0.
    push ebx
    push edi
    mov edi, offset _host_fmul_inputs
    lea ebx, [edi + 16]
    mov eax, 2
    fld dword ptr [_host_fov_degrees]
    fmul dword ptr [host_factor]
    push ebp
#if HOST_FOV_SITE
    {load} mov ebp, edi                         // 8B EF
#else
    mov ebp, edi                                // 89 FD
#endif
    {load} sub ebx, ebp
    sar ebx, 2
    lea ebp, [eax + 1]
    {load} cmp ebp, ebx
    jl 2f
    xor ebp, ebp
2:  mov dword ptr [_host_fov_next], ebp
    pop ebp
    fstp dword ptr [_host_fmul_results + 4 * site]
    pop edi
    pop ebx
    ret
    .else
    fld dword ptr [_host_fmul_inputs + 4 * site]
    fmul dword ptr [host_factor]
    fstp dword ptr [_host_fmul_results + 4 * site]
    ret
    .endif
    .section .rdata,"dr"
    .long 1b
    HOST_CODE_SECTION
    .set site, site + 1
    .endr

// Loads of the host's horizontal factor, one routine per match index; host_fld_sites lists them.
    .section .rdata,"dr"
    .p2align 2
    .globl _host_fld_sites
_host_fld_sites:
    HOST_CODE_SECTION

    .set site, 0
    .rept HOST_FLD_SITES
    ROUTINE
1:  fld dword ptr [host_factor]
    fstp dword ptr [_host_fld_results + 4 * site]
    ret
    .section .rdata,"dr"
    .long 1b
    HOST_CODE_SECTION
    .set site, site + 1
    .endr

// ------------------------------------------------------------------------------------------
// Items.
// ------------------------------------------------------------------------------------------

// host_item_routine: thiscall, ecx = item object, stack a1..a5 (a4 a float scale), removes
// 20 bytes. Draws the current item with its stored size pair: i = byte [ecx+1Ch], pair =
// pairs[i] at [ecx+4], record = records + 16 i at [ecx+10h]; calls host_draw_item with a1..a3.
// Preserves esi and edi.
    ROUTINE
host_item_routine:
    push esi
    push edi
    movzx eax, byte ptr [ecx + AA_HOST_ITEM_INDEX]
    mov edx, dword ptr [ecx + AA_HOST_ITEM_SIZE_PAIRS]
    lea edi, [edx + 8 * eax]
    mov esi, dword ptr [ecx + AA_HOST_ITEM_RECORDS]
    shl eax, 4
    add esi, eax
    lea edx, [esi + 8]
    mov eax, dword ptr [esp + 28]               // a5
    push dword ptr [esp + 20]                   // a3
    push dword ptr [esp + 20]                   // a2
    push dword ptr [esp + 20]                   // a1
    call host_draw_item
    pop edi
    pop esi
    ret 20

// host_draw_item: stack (ret, a1 = item out record, a2, a3), eax = a5, esi = record,
// edx = record + 8, edi = size pair. Removes 12 bytes. The code from the continuation point
// on uses only: the 34h-byte frame ([esp] = 0, [esp+0Ch] = second dimension as a single),
// st(0) = reference factor, st(1) = first dimension, the flags of test eax, eax, esi, edx, edi.
    ROUTINE
host_draw_item:
    HOST_DRAW_PROLOGUE host_item_reference
    .globl _host_item_continuation
_host_item_continuation:
    fmul st(0), st(1)
#if HOST_CONTINUATION_SITE
    fld dword ptr [esp + 0x0C]                  // D9 44 24 0C
#else
    {disp32} fld dword ptr [esp + 0x0C]         // D9 84 24 0C 00 00 00
#endif
    fmul dword ptr [host_item_second]
    jnz 1f
    xor ecx, ecx
    jmp 2f
1:  mov ecx, 1
2:  mov eax, dword ptr [esp + 0x38]             // a1
    mov dword ptr [eax + ITEM_OUT_JNZ], ecx
    fstp dword ptr [eax + ITEM_OUT_DIM2_PRODUCT]
    fstp dword ptr [eax + ITEM_OUT_DIM_FACTOR]
    fstp st(0)
    mov ecx, dword ptr [esp + AA_HOST_DRAW_FRAME_SECOND]
    mov dword ptr [eax + ITEM_OUT_DIM2], ecx
    mov ecx, dword ptr [esp]
    mov dword ptr [eax + ITEM_OUT_FRAME0], ecx
    mov ecx, dword ptr [edi]
    mov dword ptr [eax + ITEM_OUT_PAIR_FIRST], ecx
    mov ecx, dword ptr [edi + 4]
    mov dword ptr [eax + ITEM_OUT_PAIR_SECOND], ecx
    mov ecx, dword ptr [esi]
    mov dword ptr [eax + ITEM_OUT_RECORD], ecx
    mov ecx, dword ptr [edx]
    mov dword ptr [eax + ITEM_OUT_RECORD_HI], ecx
    mov ecx, dword ptr [esp + 0x3C]             // a2
    mov dword ptr [eax + ITEM_OUT_A2], ecx
    mov ecx, dword ptr [esp + 0x40]             // a3
    mov dword ptr [eax + ITEM_OUT_A3], ecx
    inc dword ptr [eax + ITEM_OUT_DRAWS]
    add esp, AA_HOST_DRAW_FRAME_SIZE
    ret 12

// Both item callers take what they pass from, and record what they find in, the calling
// thread's HostItemCall for their site (layout ITEM_CALL_*; host_item_records finds it). They
// set ebx/esi/edi/ebp to sentinels (esi = the item object at the second caller, which reads it
// back after the call) and record whether esp, ebx, esi, edi, ebp and the x87 stack depth came
// back unchanged, then restore esp themselves.

// host_item_records: eax = the calling thread's struct HostItemCall[2], the value of its TLS
// slot host_item_tls. Clobbers ecx and edx (TlsGetValue is stdcall); stack-neutral.
    ROUTINE
host_item_records:
    push dword ptr [_host_item_tls]
    call dword ptr [__imp__TlsGetValue@4]
    ret

// ITEM_CALLER_RECORD site: edx = this thread's record for the site (1 or 2); eax, ecx clobbered.
.macro ITEM_CALLER_RECORD site
    call host_item_records
    lea edx, [eax + ITEM_CALL_SIZE * (\site - 1)]
.endm

// ITEM_CALLER_ENTER site: saves the registers, edx = the site's record, sentinels loaded.
.macro ITEM_CALLER_ENTER site
    push ebp
    push ebx
    push esi
    push edi
    ITEM_CALLER_RECORD \site
    mov ebx, HOST_SENTINEL_EBX
    mov esi, HOST_SENTINEL_ESI
    mov edi, HOST_SENTINEL_EDI
    mov ebp, HOST_SENTINEL_EBP
.endm

// ITEM_CALLER_SAVE (edx = record): esp, esi and the x87 TOP before the argument pushes; the
// checks start failed. eax clobbered.
.macro ITEM_CALLER_SAVE
    mov dword ptr [edx + ITEM_CALL_SAVED_ESP], esp
    mov dword ptr [edx + ITEM_CALL_SAVED_ESI], esi
    mov dword ptr [edx + ITEM_CALL_REGS_OK], 0
    mov dword ptr [edx + ITEM_CALL_FPU_OK], 0
    fnstsw ax
    and eax, 0x3800                             // x87 TOP field
    mov dword ptr [edx + ITEM_CALL_SAVED_TOP], eax
.endm

// ITEM_CALLER_PUSH (edx = record): ecx = the object; a5, a4, a3, a2, a1 pushed.
.macro ITEM_CALLER_PUSH
    mov ecx, dword ptr [edx + ITEM_CALL_OBJECT]
    push dword ptr [edx + ITEM_CALL_A5]
    push dword ptr [edx + ITEM_CALL_A4]
    push HOST_ITEM_A3
    push HOST_ITEM_A2
    push dword ptr [edx + ITEM_CALL_OUT]        // a1
.endm

// ITEM_CALLER_CHECK (edx = record): records the checks against ITEM_CALLER_SAVE's values and
// restores esp.
.macro ITEM_CALLER_CHECK
    xor ecx, ecx
    cmp esp, dword ptr [edx + ITEM_CALL_SAVED_ESP]
    jne 1f
    cmp ebx, HOST_SENTINEL_EBX
    jne 1f
    cmp esi, dword ptr [edx + ITEM_CALL_SAVED_ESI]
    jne 1f
    cmp edi, HOST_SENTINEL_EDI
    jne 1f
    cmp ebp, HOST_SENTINEL_EBP
    jne 1f
    inc ecx
1:  mov dword ptr [edx + ITEM_CALL_REGS_OK], ecx
    fnstsw ax
    and eax, 0x3800
    xor ecx, ecx
    cmp eax, dword ptr [edx + ITEM_CALL_SAVED_TOP]
    sete cl
    mov dword ptr [edx + ITEM_CALL_FPU_OK], ecx
    mov esp, dword ptr [edx + ITEM_CALL_SAVED_ESP]
.endm

// host_item_caller1: call; jmp short +4 over two fstp st(0).
    ROUTINE
    .globl _host_item_caller1
_host_item_caller1:
    ITEM_CALLER_ENTER 1
    ITEM_CALLER_SAVE
    ITEM_CALLER_PUSH
    call host_item_routine
#if !HOST_CALL_SITES
    nop
#endif
    jmp 3f                                      // EB 04
    fstp st(0)
    fstp st(0)
3:  ITEM_CALLER_RECORD 1
    ITEM_CALLER_CHECK
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret

// host_item_caller2: esi = item object; after the call it reads its own local at [esp+24h]
// and the object's index through esi, keeps both in its frame until the record is at hand.
    ROUTINE
    .globl _host_item_caller2
_host_item_caller2:
    ITEM_CALLER_ENTER 2
    mov esi, dword ptr [edx + ITEM_CALL_OBJECT]
    sub esp, 0x28
    mov dword ptr [esp + 0x24], HOST_ITEM2_LOCAL_BITS
    ITEM_CALLER_SAVE
    ITEM_CALLER_PUSH
    call host_item_routine
#if !HOST_CALL_SITES
    nop
#endif
    fld dword ptr [esp + 0x24]
    movzx ecx, byte ptr [esi + AA_HOST_ITEM_INDEX]
    fstp dword ptr [esp + 0x20]
    mov dword ptr [esp + 0x1C], ecx
    ITEM_CALLER_RECORD 2
    mov eax, dword ptr [esp + 0x20]
    mov dword ptr [edx + ITEM_CALL_AFTER_LOCAL], eax
    mov eax, dword ptr [esp + 0x1C]
    mov dword ptr [edx + ITEM_CALL_AFTER_INDEX], eax
    ITEM_CALLER_CHECK
    add esp, 0x28
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret

#if HOST_ENTRY_TWICE
// ------------------------------------------------------------------------------------------
// A second routine with the entry prologue, above the entry routine: never the one
// redirected. host_entry_routine2 counts its runs in host_entry2_ran.
// ------------------------------------------------------------------------------------------
    ROUTINE
    .globl _host_entry_routine2
_host_entry_routine2:
    sub esp, 0x104
    mov edx, dword ptr [host_intro_count]
    add dword ptr [_host_entry2_ran], edx
    mov eax, 1
    add esp, 0x104
    ret
#endif

    HOST_CODE_SECTION
    .p2align 4, 0xCC
    .globl _host_code_end
_host_code_end:
