/* What the plug-in's hand-written x86 relies on in the host and in its own metrics block: fixed
   addresses, object offsets, the draw routine's frame and constants found in the game's code.
   Plain preprocessor definitions, so that GNU as reads them too (scaled_item_call.S, the test
   host's code); display_metrics.h ties the metrics block's offset to its C++ layout, and the
   test host's tests/host/host_layout.h is built on the host's ones. */
#ifndef ANYASPECT_DISPLAY_HOST_INTERFACE_H
#define ANYASPECT_DISPLAY_HOST_INTERFACE_H

/* The host's variable that holds the pointer to its display object (a fixed address in its
   data; the item routine's prologue reads the display dimensions through it). */
#define AA_HOST_DISPLAY_OBJECT_VARIABLE 0x8DA718

/* The host's item object (ecx at both item call sites). */
#define AA_HOST_ITEM_SIZE_PAIRS 0x04 /* pointer to the items' size pairs, two singles each */
#define AA_HOST_ITEM_RECORDS 0x10    /* pointer to the items' 16-byte records */
#define AA_HOST_ITEM_INDEX 0x1C      /* unsigned byte: the item being drawn */

/* The host's display object. */
#define AA_HOST_DISPLAY_FIRST 0x08  /* first dimension, signed 32-bit */
#define AA_HOST_DISPLAY_SECOND 0x0C /* second dimension, signed 32-bit */

/* The host's draw routine, as its code from the continuation point on expects its frame. */
#define AA_HOST_DRAW_FRAME_SIZE 0x34   /* bytes the routine's own prologue reserves */
#define AA_HOST_DRAW_FRAME_SECOND 0x0C /* the second dimension as a single */

/* The single the draw routine holds in st(0) at its continuation point: 0.0015625 = 1/640,
   its reference factor for the first dimension (it does not follow the aspect ratio). */
#define AA_HOST_ITEM_REFERENCE_BITS 0x3ACCCCCD

/* Byte offset of DisplayMetrics.ContinuationAddress: the prologue jumps through it. */
#define AA_DISPLAY_METRICS_CONTINUATION_OFFSET 28

#endif
