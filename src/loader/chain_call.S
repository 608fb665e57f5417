/* The chained call of one export: from the export's stub to the next DLL's export (or, when the
   caller decides so, to the system DLL's), and back. next_chain.cpp holds the C half and
   states the rule and the thread's record of running calls.

   aa_chain_call
     In:  [esp] = the export's ChainRoute (pushed by its chain entry, see proxy_stubs.cmake),
          [esp+4] = the caller's return address, [esp+8] on = the caller's arguments; every
          register and the flags as the caller left them.
     Out: jumps to the target that aa_chain_enter chose with the route popped, eax, ecx, edx
          and the flags restored and the stack exactly as the caller left it. A call that goes
          to the system DLL is untouched. A call that goes to the next DLL has [esp] =
          aa_chain_return instead of the caller's return address, which the thread's record
          of the call keeps until the call returns.
     Uses 20 bytes of stack below the caller's esp and the C half's own frame. The next DLL's
     export therefore sees aa_chain_return, in this loader, as its return address: one that
     judges its caller by that address takes the loader for the caller.

   aa_chain_return
     In:  the next DLL's export has returned here (popping its stdcall arguments, or leaving
          cdecl ones for the caller to pop); its result in eax (and edx).
     Out: returns to the caller's own return address (taken from the thread's record of the
          call, which is dropped with every record of calls made inside it) with eax, ecx, edx
          and the flags as the export left them and the stack as the export left it. The x87
          stack is not touched: no export of a proxied DLL returns a floating-point value.
     Uses 24 bytes of stack below the export's esp and the C half's own frame. */
    .text
    .globl _aa_chain_call
_aa_chain_call:
    pushfl
    pushl %eax
    pushl %ecx
    pushl %edx
    leal 20(%esp), %eax         /* where the caller's return address is */
    pushl %eax
    pushl 20(%esp)              /* the route (address taken before this push moves esp) */
    call _aa_chain_enter@8      /* eax = the target */
    movl %eax, 16(%esp)         /* over the route: the ret below jumps there */
    popl %edx
    popl %ecx
    popl %eax
    popfl
    ret

    .globl _aa_chain_return
_aa_chain_return:
    pushl %eax                  /* room for the caller's return address */
    pushfl
    pushl %eax
    pushl %ecx
    pushl %edx
    leal 20(%esp), %eax         /* esp as the export left it */
    pushl %eax
    call _aa_chain_leave@4      /* eax = the caller's return address; the thread left the call */
    movl %eax, 16(%esp)
    popl %edx
    popl %ecx
    popl %eax
    popfl
    ret
