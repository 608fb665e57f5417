/*
 * The start-up call hooks' entries and their common thunk (startup_call_hooks.cpp).
 *
 * A hooked function begins with EB F9 (a short jump back into its padding) and its padding
 * holds E9 rel32 to the function's entry here. Each entry is
 *     call _StartupCallCommon
 *     push ebp; mov ebp, esp          (the function's own instructions after mov edi, edi)
 *     jmp rel32                       (to the function's address + 5, written at the hook)
 * so the call's return address is the continuation: an engine that moves the call into a
 * trampoline of its own returns into its copy and from there to the continuation as well.
 *
 * _StartupCallCommon, entered by that call:
 *     [esp]      where to go on (the continuation, or a moved call's next instruction)
 *     [esp+4]    the caller's return address, the function's arguments above it
 *     eax, ecx, edx, ebx, esi, edi, ebp, EFLAGS (DF clear, as at any call)   the caller's
 * For a caller inside the host image (_aa_hostCalls: HostCallWatch, startup_call_hooks.h) it
 * reads the gate (one plain load): 0, the handler is off; else it reads the clock, takes the
 * entry's bit out of the first-call word (one locked bit test and reset), and, when the bit was
 * set or from the gate's time on, calls
 *     void StartupCallSeen(uint32_t now, uint32_t first)      (cdecl; first: the bit was set)
 * on a 16-byte aligned stack with DF clear. Every other call goes on at once. It returns to
 * [esp] with esp, all eight general registers and EFLAGS as at the caller's call: the function
 * runs as if called directly. The x87 stack is empty and the SSE registers are free at any call
 * of a system function; StartupCallSeen changes neither the x87 control word nor MXCSR.
 */
#include "startup/startup_call_thunks.h"

    .intel_syntax noprefix

/* The interrupt time in the shared user data page: low part, then the high part twice
   (High1Time, High2Time); the system writes High2Time, the low part, High1Time in that order. */
    .set INTERRUPT_TIME_LOW, 0x7FFE0008
    .set INTERRUPT_TIME_HIGH1, 0x7FFE000C
    .set INTERRUPT_TIME_HIGH2, 0x7FFE0010

    .text
    .p2align 4
    .globl _startupCallEntries
_startupCallEntries:
    .rept STARTUP_CALL_ENTRY_COUNT
    call _StartupCallCommon
    .byte 0x55, 0x8B, 0xEC                     /* push ebp; mov ebp, esp */
    .byte 0xE9                                 /* jmp rel32 */
    .long 0
    .endr

    .p2align 4
    .globl _StartupCallCommon
_StartupCallCommon:
    pushfd
    push eax
    push ecx
    push edx                        /* [esp+16] where to go on, [esp+20] the caller's return */
    mov eax, dword ptr [esp + 20]
    sub eax, dword ptr [_aa_hostCalls + HOST_CALLS_BEGIN]
    cmp eax, dword ptr [_aa_hostCalls + HOST_CALLS_SIZE]
    jae 1f                          /* not the host's call */
    mov eax, dword ptr [_aa_hostCalls + HOST_CALLS_GATE]
    test eax, eax
    jz 1f                           /* the handler is off */
    push ebx                        /* [esp+20] where to go on */
    mov ecx, dword ptr ds:INTERRUPT_TIME_HIGH1
    mov edx, dword ptr ds:INTERRUPT_TIME_LOW
    cmp ecx, dword ptr ds:INTERRUPT_TIME_HIGH2
    jne 4f                          /* read while the system wrote it: as if not yet open */
    shrd edx, ecx, HOST_CALL_CLOCK_SHIFT
    xor ebx, ebx
    mov ecx, dword ptr [esp + 20]
    sub ecx, offset _startupCallEntries + 5
    cmp ecx, STARTUP_CALL_ENTRY_COUNT * STARTUP_CALL_ENTRY_STRIDE
    jae 2f                          /* a call another engine moved: the gate's time decides */
    imul ecx, ecx, STARTUP_CALL_ENTRY_INDEX_FACTOR
    shr ecx, 16                     /* the entry's index */
    lock btr dword ptr [_aa_hostCalls + HOST_CALLS_FIRST], ecx
    setc bl
    jc 3f                           /* the function's first call from the host: at once */
2:  sub eax, edx
    test eax, eax
    jg 4f                           /* the gate opens later */
3:  push ebp
    mov ebp, esp
    cld
    and esp, -16
    sub esp, 8
    push ebx                        /* first */
    push edx                        /* now */
    call _StartupCallSeen
    mov esp, ebp
    pop ebp
4:  pop ebx
1:  pop edx
    pop ecx
    pop eax
    popfd
    ret

/* uint32_t aa_HostCallClock(void)   (cdecl): the hooked calls' clock, as the thunk reads it. */
    .globl _aa_HostCallClock
_aa_HostCallClock:
    mov ecx, dword ptr ds:INTERRUPT_TIME_HIGH1
    mov eax, dword ptr ds:INTERRUPT_TIME_LOW
    cmp ecx, dword ptr ds:INTERRUPT_TIME_HIGH2
    jne _aa_HostCallClock
    shrd eax, ecx, HOST_CALL_CLOCK_SHIFT
    ret

/* void aa_ExchangeCode(Exchange* exchange)   (cdecl), the record (startup_call_thunks.h):
   one locked compare-exchange at its address, of a 16-bit word at any alignment (size 2) or
   of an 8-byte aligned word (size 8, cmpxchg8b); done is 1 when the memory held `expected`
   and now holds `desired`, else 0 and the memory as it was. */
    .globl _aa_ExchangeCode
_aa_ExchangeCode:
    push ebx
    push esi
    push edi
    mov esi, dword ptr [esp + 16]
    mov edi, dword ptr [esi + EXCHANGE_ADDRESS]
    mov eax, dword ptr [esi + EXCHANGE_EXPECTED]
    mov edx, dword ptr [esi + EXCHANGE_EXPECTED + 4]
    mov ebx, dword ptr [esi + EXCHANGE_DESIRED]
    mov ecx, dword ptr [esi + EXCHANGE_DESIRED + 4]
    cmp dword ptr [esi + EXCHANGE_SIZE], 2
    jne 1f
    lock cmpxchg word ptr [edi], bx
    jmp 2f
1:  lock cmpxchg8b qword ptr [edi]
2:  sete al
    movzx eax, al
    mov dword ptr [esi + EXCHANGE_DONE], eax
    pop edi
    pop esi
    pop ebx
    ret
