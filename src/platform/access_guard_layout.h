/* The guard's exception registration record, shared by access_guard.S, which builds it on its
   stack, and access_guard_windows.cpp, whose GuardRecord reads it (static_asserts there). The
   first two fields are the system's own; the next three tell the handler where to resume, and
   the last where it reports the fault (a GuardFault, or null). */
#ifndef ANYASPECT_PLATFORM_ACCESS_GUARD_LAYOUT_H
#define ANYASPECT_PLATFORM_ACCESS_GUARD_LAYOUT_H

#define AA_GUARD_RECORD_NEXT 0        /* previous head of the thread's FS:[0] chain */
#define AA_GUARD_RECORD_HANDLER 4     /* _aa_AccessGuardHandler */
#define AA_GUARD_RECORD_RESUME_ESP 8  /* esp at `resume`: the record itself */
#define AA_GUARD_RECORD_RESUME_EBP 12 /* ebp at `resume`: aa_GuardedCall's frame */
#define AA_GUARD_RECORD_RESUME_EIP 16 /* address of `resume` */
#define AA_GUARD_RECORD_FAULT 20      /* the caller's GuardFault, or null */
#define AA_GUARD_RECORD_SIZE 24

#endif
