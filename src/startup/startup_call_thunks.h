/* The start-up call hooks' entries and the clock their hooked calls read (startup_call_thunks.S):
   one layout for the assembly (through the C preprocessor) and the hooks (C++). */
#ifndef ANYASPECT_STARTUP_CALL_THUNKS_H
#define ANYASPECT_STARTUP_CALL_THUNKS_H

/* The entries, one per hooked function, each STARTUP_CALL_ENTRY_STRIDE bytes from the last: the
   start-up functions and a few for the hooks' own tests. */
#define STARTUP_CALL_ENTRY_COUNT 22
#define STARTUP_CALL_ENTRY_STRIDE 13
/* An entry's index from its offset (a multiple of the stride, below the entries' end): the
   offset times this, shifted right by 16. */
#define STARTUP_CALL_ENTRY_INDEX_FACTOR 5042
/* Where in an entry its jump's rel32 lies, and the address it is relative to. */
#define STARTUP_CALL_ENTRY_JUMP_OFFSET 9
#define STARTUP_CALL_ENTRY_END 13

/* The clock of the hooked calls: the system's interrupt time (100 ns units, a KSYSTEM_TIME in
   the shared user data page, which Windows and Wine keep up to date) shifted right by this
   many bits, so one unit is 102.4 us and the low 32 bits wrap after about 122 hours. */
#define HOST_CALL_CLOCK_SHIFT 10

/* What the thunk reads on every hooked call (HostCallWatch, startup_call_hooks.h). */
#define HOST_CALLS_BEGIN 0
#define HOST_CALLS_SIZE 4
#define HOST_CALLS_GATE 8
#define HOST_CALLS_FIRST 12

/* The record of one compare-exchange of code (aa_ExchangeCode): address; size, 2 or 8; the
   bytes expected and desired (the first `size` of each 8); done, 1 or 0. */
#define EXCHANGE_ADDRESS 0
#define EXCHANGE_SIZE 4
#define EXCHANGE_EXPECTED 8
#define EXCHANGE_DESIRED 16
#define EXCHANGE_DONE 24

#endif
