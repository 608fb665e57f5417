// A load-configuration directory for the SafeSEH probe DLLs: its SafeSEH table lists the scan
// guard's handler (PROBE_LISTS_GUARD 1) or only another handler (0). The linker does not
// point the data directory at it; load_config_edit writes that entry into a copy of the DLL,
// finding the directory behind the marker.
    .intel_syntax noprefix

    .section .rdata,"dr"
    .p2align 3
    .ascii "AALOADCF"                   // marker: the directory follows
probe_load_config:
    .long probe_load_config_end - probe_load_config   // Size
    .fill 0x3C, 1, 0                    // TimeDateStamp .. SecurityCookie
    .long probe_handlers                // SEHandlerTable (an address)
    .long 1                             // SEHandlerCount
probe_load_config_end:
probe_handlers:
#if PROBE_LISTS_GUARD
    .rva _aa_AccessGuardHandler
#else
    .rva probe_other_handler
#endif
    .long _aa_AccessGuardHandler        // keeps the guard's handler in the image either way

    .text
probe_other_handler:
    ret
