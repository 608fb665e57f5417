/* The test host's game code and data (host_sites.S) as its C driver sees them. */
#ifndef ANYASPECT_TESTS_HOST_SITES_H
#define ANYASPECT_TESTS_HOST_SITES_H

#include <stdint.h>

#include "host_layout.h"

/* An item object as the item routine reads it: pairs at +4, records at +10h, index at +1Ch. */
struct HostItemObject {
    uint32_t tag;
    const float* pairs;
    uint32_t reserved0[2];
    const uint32_t* records;
    uint32_t reserved1[2];
    uint8_t index;
    uint8_t reserved2[3];
};

/* What a caller passes to the item routine besides the object: a4 (scale) and a5. */
struct HostItemArgs {
    uint32_t index;
    float a4;
    uint32_t a5;
};

/* One item call as its caller makes and checks it (layout ITEM_CALL_*). */
struct HostItemCall {
    struct HostItemObject* object;
    float a4;
    uint32_t a5;
    uint8_t* out;         /* a1: ITEM_OUT_SIZE bytes */
    uint32_t regs_ok;     /* esp, ebx, esi, edi, ebp came back unchanged */
    uint32_t fpu_ok;      /* the x87 stack depth came back unchanged */
    float after_local;    /* site 2 only */
    uint32_t after_index; /* site 2 only */
    uint32_t saved_esp, saved_esi, saved_top;
};

/* The display object behind the pointer at HOST_DISPLAY_OBJECT_VAR. */
struct HostDisplayObject {
    uint32_t reserved[2];
    int32_t dim1;
    int32_t dim2;
};

typedef void (*HostSite)(void);

/* Defined by the driver, read by the game code: the TLS slot whose value, on each thread that
   runs the item callers, is that thread's struct HostItemCall[2] (site 1, site 2). */
extern uint32_t host_item_tls;

/* Routines. */
void host_store_resolution_defaults(void);
void host_set_display_object(struct HostDisplayObject* object);
uint32_t host_read_display_object(void);
void host_entry_routine(void);
void host_call_entry(void);
void host_two_byte_site(void);
void host_form_a(float* width, float* height);
void host_form_b(float* width0, float* height0, float* width1, float* height1);
void host_offset_site(void);
void host_offset_method(void); /* begins with the horizontal offset's load (D9 05 abs32) */
void host_item_caller1(void);
void host_item_caller2(void);
void host_entry_routine2(void);
extern const HostSite host_fmul_sites[HOST_FMUL_SITES];
extern const HostSite host_fld_sites[HOST_FLD_SITES];

/* Data. */
extern int32_t host_resolution[2];
extern int32_t host_depth;
extern int32_t host_height_default;
extern uint32_t host_intro_played;
extern uint32_t host_entry2_ran;
extern uint32_t host_entry_eax;
extern uint32_t host_entry_regs_ok;
extern uint32_t host_intro_frame_ok;
extern uint32_t host_intro_regs_ok;
extern uint32_t host_two_byte_outcome;
extern float host_form_a_out[2];
extern float host_form_b_out[4];
extern float host_offset_out;
extern float host_fmul_inputs[HOST_FMUL_SITES];
extern float host_fmul_results[HOST_FMUL_SITES];
extern float host_fld_results[HOST_FLD_SITES];
extern float host_fov_degrees;
extern uint32_t host_fov_next;
extern uint8_t host_two_byte_pushes[4];
extern uint8_t host_guard_block[4096];
extern uint8_t host_memory_begin[];
extern uint8_t host_memory_end[];
extern uint8_t host_big_code_begin[];
extern uint8_t host_big_code_end[];
/* The routines' code (host_sites.S): its own section in the encrypted variant. */
extern uint8_t host_code_begin[];
extern uint8_t host_code_end[];

#endif
