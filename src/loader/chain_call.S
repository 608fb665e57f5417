/* The chained call of one export: from the export's stub to the next DLL's export, with the
   thread marked as inside that call until it returns, so that a call the next DLL makes back
   into this loader (it loaded its own name without a path and got this loader) goes to the
   system DLL instead of round again. next_chain.cpp holds the C half and describes the flow.

   aa_chain_call
     In:  [esp] = the export's ChainRoute (pushed by its chain entry, see proxy_stubs.cmake),
          [esp+4] = the caller's return address, [esp+8] on = the caller's arguments; every
          register and the flags as the caller left them.
     Out: jumps to the target that aa_chain_enter chose (the next DLL's export, or the system
          DLL's on a re-entered call) with the route popped, eax, ecx, edx and the flags
          restored, and the stack exactly as the caller left it, except that on a chained call
          [esp] holds aa_chain_return instead of the caller's return address (which is kept in
          the thread's slot).
     Uses 20 bytes of stack below the caller's esp and the C half's own frame. The next DLL's
     export therefore sees aa_chain_return, in this loader, as its return address: one that
     judges its caller by that address takes the loader for the caller.

   aa_chain_return
     In:  the next DLL's export has returned here (popping its stdcall arguments, or leaving
          cdecl ones for the caller to pop); its result in eax (and edx).
     Out: returns to the caller's own return address with eax, ecx, edx and the flags as the
          export left them and the stack as the export left it. The x87 stack is not touched:
          no export of a proxied DLL returns a floating-point value. */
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
    call _aa_chain_leave@0      /* eax = the caller's return address; the thread left the call */
    movl %eax, 16(%esp)
    popl %edx
    popl %ecx
    popl %eax
    popfl
    ret
