/* The test host's fixed layout and constants, shared by its x86 code (host_sites.S), its C driver
   and the tests that read its output. Plain preprocessor definitions so that GNU as sees them too. */
#ifndef ANYASPECT_TESTS_HOST_LAYOUT_H
#define ANYASPECT_TESTS_HOST_LAYOUT_H

/* The game's own addresses, object offsets and constants that the plug-in relies on
   (AA_HOST_*): the test host is built on the same ones. */
#include "display/host_interface.h"

/* ---- Variant switches (each variant's build sets some of them; the full host is the default) ---- */
#ifndef HOST_FORM_A
#define HOST_FORM_A 1 /* width/height consumer reading two float variables */
#endif
#ifndef HOST_FORM_B
#define HOST_FORM_B 0 /* width/height consumer storing four float immediates */
#endif
#ifndef HOST_FMUL_SITES
#define HOST_FMUL_SITES \
    52 /* multiplications by the horizontal factor, factor and FOV sites included */
#endif
#ifndef HOST_FLD_SITES
#define HOST_FLD_SITES 3 /* loads of the horizontal factor */
#endif
#ifndef HOST_TWO_BYTE_SITE
#define HOST_TWO_BYTE_SITE 1
#endif
#ifndef HOST_PACKED
#define HOST_PACKED 0 /* 0: plain; 1: entry restored right after plug-in load; 2: restored late */
#endif
#ifndef HOST_TWO_BYTE_LATE
#define HOST_TWO_BYTE_LATE \
    0 /* packed only: the two-byte site's pushes restored after the entry routine */
#endif
#ifndef HOST_ENTRY_TWICE
#define HOST_ENTRY_TWICE 0 /* a second routine with the entry prologue above the first */
#endif
#ifndef HOST_CONTINUATION_SITE
#define HOST_CONTINUATION_SITE 1
#endif
#ifndef HOST_FACTOR_SITE
#define HOST_FACTOR_SITE 1
#endif
#ifndef HOST_FOV_SITE
#define HOST_FOV_SITE 1
#endif
#ifndef HOST_RESOLUTION_STORES
#define HOST_RESOLUTION_STORES 1
#endif
#ifndef HOST_SPLIT_HEIGHT
#define HOST_SPLIT_HEIGHT 0 /* the height default goes to a variable apart from the width's */
#endif
#ifndef HOST_OFFSET_SITE
#define HOST_OFFSET_SITE 1
#endif
#ifndef HOST_CALL_SITES
#define HOST_CALL_SITES 1
#endif
#ifndef HOST_DISPLAY_LOAD
#define HOST_DISPLAY_LOAD 1 /* the host's own load of the display-object pointer (the sequence) */
#endif
#ifndef HOST_DISPLAY_LOAD_VAR
#define HOST_DISPLAY_LOAD_VAR HOST_DISPLAY_OBJECT_VAR /* the variable that load reads */
#endif
#ifndef HOST_HOSTMEM_READONLY
#define HOST_HOSTMEM_READONLY \
    0 /* .hostmem read-only in the file; the driver unprotects it at start */
#endif
#ifndef HOST_BIG_CODE_MIB
#define HOST_BIG_CODE_MIB \
    0 /* an executable section of this many MiB, filled with random bytes at start */
#endif
#ifndef HOST_VARIANT_NAME
#define HOST_VARIANT_NAME "formA"
#endif

/* Match indices (ascending address) of the two special multiplications among the factor sites. */
#if HOST_FMUL_SITES > 20
#define HOST_FACTOR_INDEX 3
#define HOST_FOV_INDEX 20
#else
#define HOST_FACTOR_INDEX 3
#define HOST_FOV_INDEX 7
#endif

/* ---- Fixed addresses ---- */
#define HOST_IMAGE_BASE 0x400000
/* The display-object pointer variable. It lies inside the image's .hostmem section (an
   uninitialised 6 MiB block that the linker places after .bss); the driver checks that at start. */
#define HOST_DISPLAY_OBJECT_VAR AA_HOST_DISPLAY_OBJECT_VARIABLE
/* The display object's first dword (set by the driver) and what the host's own load of the
   pointer stores beside it. */
#define HOST_DISPLAY_TAG 0xD15B1A40
#define HOST_DISPLAY_READ_TAG 0x600D

/* ---- The host's own constants (single-precision bits) ---- */
#define HOST_FACTOR_BITS 0x3B000000      /* 1/512: the host's horizontal factor */
#define HOST_WIDTH_F_BITS 0x44200000     /* 640.0: form A width variable */
#define HOST_HEIGHT_F_BITS 0x43F00000    /* 480.0: form A height variable */
#define HOST_FORMB_0_BITS 0x44800000     /* 1024.0 (its low three bytes are 00 00 80) */
#define HOST_FORMB_1_BITS 0x44400000     /* 768.0 */
#define HOST_FORMB_2_BITS 0x44200000     /* 640.0 */
#define HOST_FORMB_3_BITS 0x43F00000     /* 480.0 */
#define HOST_OFFSET_BITS 0x41000000      /* 8.0: the host's horizontal offset */
#define HOST_FOV_DEGREES_BITS 0x42B40000 /* 90.0: the angle the FOV site converts */
#define HOST_ITEM_REFERENCE_BITS \
    AA_HOST_ITEM_REFERENCE_BITS          /* 0.0015625: the draw routine's first-dimension factor */
#define HOST_ITEM_SECOND_BITS 0x3B088889 /* 1/480: the factor past the continuation point */
#define HOST_ITEM2_LOCAL_BITS 0x40490FDB /* a float the second caller keeps at [esp+24h] */

/* Resolution defaults stored at start-up. */
#define HOST_DEFAULT_WIDTH 1024
#define HOST_DEFAULT_HEIGHT 768
#define HOST_DEFAULT_DEPTH 16

/* Register values the callers load before calling the entry routine and the item routine. */
#define HOST_SENTINEL_EBX 0xB0B0B0B0
#define HOST_SENTINEL_ESI 0x51515151
#define HOST_SENTINEL_EDI 0xD1D1D1D1
#define HOST_SENTINEL_EBP 0xBEBEBEBE

/* The entry routine's body adds this to intro_played each time it runs (the value its
   mov edx reads). */
#define HOST_INTRO_COUNT 1
/* Byte key the packed variants scramble the entry routine's first eight bytes with. */
#define HOST_PACK_KEY 0x5A

/* Two-byte site outcomes: the jump taken (unpatched) or the instruction behind it run. */
#define HOST_TWO_BYTE_JUMPED 1
#define HOST_TWO_BYTE_FELL_THROUGH 2

/* Items: 256 entries per array. Pair i of object k (1 or 2): first = 100k + i, second =
   1000k + i (as floats); record i: dword 0 = HOST_RECORD_TAG + i, dword 2 = HOST_RECORD_TAG_HI + i. */
#define HOST_ITEM_COUNT 256
#define HOST_RECORD_TAG 0x5EC00000
#define HOST_RECORD_TAG_HI 0x5EC80000
#define HOST_ITEM_A2 0xA2A2A2A2
#define HOST_ITEM_A3 0xA3A3A3A3

/* What the draw routine writes per item through its first stack argument (byte offsets). */
#define ITEM_OUT_PAIR_FIRST 0x00
#define ITEM_OUT_PAIR_SECOND 0x04
#define ITEM_OUT_DIM_FACTOR 0x08   /* reference factor x first dimension */
#define ITEM_OUT_DIM2 0x0C         /* the single at [esp+0Ch] */
#define ITEM_OUT_DIM2_PRODUCT 0x10 /* that single x the host constant */
#define ITEM_OUT_FRAME0 0x14       /* the dword at [esp] */
#define ITEM_OUT_JNZ 0x18          /* 1 when the jnz was taken */
#define ITEM_OUT_RECORD 0x1C       /* dword at esi */
#define ITEM_OUT_RECORD_HI 0x20    /* dword at edx */
#define ITEM_OUT_A2 0x24
#define ITEM_OUT_A3 0x28
#define ITEM_OUT_DRAWS 0x2C /* how many times the routine drew into this record */
#define ITEM_OUT_SIZE 0x30

/* A caller's record of one item call (struct HostItemCall, byte offsets): what it passes, what
   it found after the call and what it saved before it to check against. Each thread reaches its
   two records (site 1's, then site 2's) through the TLS slot host_item_tls, so the callers can
   run on any number of threads at once. */
#define ITEM_CALL_OBJECT 0x00
#define ITEM_CALL_A4 0x04
#define ITEM_CALL_A5 0x08
#define ITEM_CALL_OUT 0x0C /* a1: where the draw routine writes (ITEM_OUT_*) */
#define ITEM_CALL_REGS_OK 0x10
#define ITEM_CALL_FPU_OK 0x14
#define ITEM_CALL_AFTER_LOCAL 0x18 /* site 2: its local at [esp+24h] read back after the call */
#define ITEM_CALL_AFTER_INDEX 0x1C /* site 2: the object's index read back through esi */
#define ITEM_CALL_SAVED_ESP 0x20
#define ITEM_CALL_SAVED_ESI 0x24
#define ITEM_CALL_SAVED_TOP 0x28 /* x87 TOP field before the call */
#define ITEM_CALL_SIZE 0x2C

#endif
