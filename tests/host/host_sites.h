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

/* The display object behind the pointer at HOST_DISPLAY_OBJECT_VAR. */
struct HostDisplayObject {
    uint32_t reserved[2];
    int32_t dim1;
    int32_t dim2;
};

typedef void (*HostSite)(void);

/* Defined by the driver, read by the game code. */
extern struct HostItemObject host_item_object1;
extern struct HostItemObject host_item_object2;
extern struct HostItemArgs host_item1_args;
extern struct HostItemArgs host_item2_args;

/* Routines. */
void host_store_resolution_defaults(void);
void host_set_display_object(struct HostDisplayObject* object);
void host_entry_routine(void);
void host_call_entry(void);
void host_two_byte_site(void);
void host_form_a(float* width, float* height);
void host_form_b(float* width0, float* height0, float* width1, float* height1);
void host_offset_site(void);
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
extern uint32_t host_fov_next;
extern uint8_t host_item1_out[ITEM_OUT_SIZE];
extern uint8_t host_item2_out[ITEM_OUT_SIZE];
extern uint32_t host_item1_regs_ok;
extern uint32_t host_item2_regs_ok;
extern uint32_t host_item1_fpu_ok;
extern uint32_t host_item2_fpu_ok;
extern float host_item2_after_local;
extern uint32_t host_item2_after_index;
extern uint8_t host_memory_begin[];
extern uint8_t host_memory_end[];

#endif
