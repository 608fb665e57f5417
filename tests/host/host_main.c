/* The test host's driver: loads plug-ins as a plug-in loader does, runs the host's start-up,
   calls the entry routine, runs one frame through every site and prints what each computed as
   key=value lines (floats as their single-precision bits, 0x%08X).

   Usage: host_<variant>.exe [width height] [item1=index,a4,a5] [item2=index,a4,a5] */
#include <windows.h>
#include <tlhelp32.h>

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_sites.h"

_Static_assert(offsetof(struct HostItemObject, pairs) == 0x04, "item pairs at +4");
_Static_assert(offsetof(struct HostItemObject, records) == 0x10, "item records at +10h");
_Static_assert(offsetof(struct HostItemObject, index) == 0x1C, "item index at +1Ch");
_Static_assert(offsetof(struct HostItemArgs, a4) == 4 && offsetof(struct HostItemArgs, a5) == 8,
               "the callers push a4 from +4 and a5 from +8");
_Static_assert(offsetof(struct HostDisplayObject, dim1) == 0x08 &&
                   offsetof(struct HostDisplayObject, dim2) == 0x0C,
               "display dimensions at +8 and +0Ch");

/* How long the packed-late host works before it restores its entry routine, and how long the
   packed hosts' start-up work takes between restoring it and calling it. */
enum { kLateUnpackDelayMs = 150, kStartupWorkMs = 200 };

static float item_pairs1[HOST_ITEM_COUNT][2];
static float item_pairs2[HOST_ITEM_COUNT][2];
static uint32_t item_records1[HOST_ITEM_COUNT][4];
static uint32_t item_records2[HOST_ITEM_COUNT][4];
static struct HostDisplayObject display_object;

struct HostItemObject host_item_object1;
struct HostItemObject host_item_object2;
struct HostItemArgs host_item1_args = {3, 1.5f, 0};
struct HostItemArgs host_item2_args = {255, 0.75f, 7};

/* Loads every *.asi in the executable's folder, in directory order; returns how many loaded. */
static int load_plugins(void)
{
    char folder[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return 0;
    }
    char* slash = strrchr(folder, '\\');
    if (slash == NULL) {
        return 0;
    }
    slash[1] = '\0';
    char pattern[MAX_PATH + 8];
    snprintf(pattern, sizeof pattern, "%s*.asi", folder);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    int loaded = 0;
    do {
        char path[2 * MAX_PATH];
        snprintf(path, sizeof path, "%s%s", folder, found.cFileName);
        if (LoadLibraryA(path) != NULL) {
            ++loaded;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return loaded;
}

/* How many threads this process has right now. */
static int count_own_threads(void)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    }
    CloseHandle(snapshot);
    return count;
}

/* The entry routine's first six bytes as hex, as they stand when the plug-ins have loaded. */
static char entry_at_load[13];
static int threads_added_by_load;

static void observe_load(int threads_before)
{
    const uint8_t* code = (const uint8_t*)(uintptr_t)&host_entry_routine;
    for (int i = 0; i < 6; ++i) {
        snprintf(entry_at_load + 2 * i, 3, "%02X", code[i]);
    }
    threads_added_by_load = count_own_threads() - threads_before;
}

#if HOST_PACKED
/* Restores the entry routine's scrambled first eight bytes, as an unpacker would. */
static void unpack_entry_routine(void)
{
    uint8_t* code = (uint8_t*)(uintptr_t)&host_entry_routine;
    DWORD old;
    VirtualProtect(code, 8, PAGE_EXECUTE_READWRITE, &old);
    for (int i = 0; i < 8; ++i) {
        code[i] ^= HOST_PACK_KEY;
    }
    VirtualProtect(code, 8, old, &old);
    FlushInstructionCache(GetCurrentProcess(), code, 8);
}
#endif

/* Parses "index,a4,a5" into args; leaves args unchanged on malformed text. */
static void parse_item_args(const char* text, struct HostItemArgs* args)
{
    char* end;
    unsigned long index = strtoul(text, &end, 10);
    if (*end != ',' || index >= HOST_ITEM_COUNT) {
        return;
    }
    float a4 = strtof(end + 1, &end);
    if (*end != ',') {
        return;
    }
    unsigned long a5 = strtoul(end + 1, &end, 10);
    if (*end != '\0') {
        return;
    }
    args->index = (uint32_t)index;
    args->a4 = a4;
    args->a5 = (uint32_t)a5;
}

/* The configured resolution (two leading integers) and the item options. */
static void parse_command_line(int argc, char** argv)
{
    int first = 1;
    if (argc >= 3 && strchr(argv[1], '=') == NULL && strchr(argv[2], '=') == NULL) {
        host_resolution[0] = (int32_t)strtol(argv[1], NULL, 10);
        host_resolution[1] = (int32_t)strtol(argv[2], NULL, 10);
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        if (strncmp(argv[i], "item1=", 6) == 0) {
            parse_item_args(argv[i] + 6, &host_item1_args);
        } else if (strncmp(argv[i], "item2=", 6) == 0) {
            parse_item_args(argv[i] + 6, &host_item2_args);
        }
    }
}

/* Item k's arrays: pair i = (100k + i, 1000k + i), record i = tags + i. */
static void fill_item(struct HostItemObject* object, float (*pairs)[2], uint32_t (*records)[4],
                      int k, const struct HostItemArgs* args)
{
    for (int i = 0; i < HOST_ITEM_COUNT; ++i) {
        pairs[i][0] = (float)(100 * k + i);
        pairs[i][1] = (float)(1000 * k + i);
        records[i][0] = HOST_RECORD_TAG + (uint32_t)i;
        records[i][1] = 0;
        records[i][2] = HOST_RECORD_TAG_HI + (uint32_t)i;
        records[i][3] = 0;
    }
    object->tag = (uint32_t)k;
    object->pairs = &pairs[0][0];
    object->records = &records[0][0];
    object->index = (uint8_t)args->index;
}

static uint32_t bits_of(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

static void print_float(const char* key, float value)
{
    printf("%s=0x%08X\n", key, bits_of(value));
}

static uint32_t read_u32(const uint8_t* block, size_t offset)
{
    uint32_t value;
    memcpy(&value, block + offset, sizeof value);
    return value;
}

static void print_item(int k, const uint8_t* out, uint32_t regs_ok, uint32_t fpu_ok)
{
    static const struct {
        const char* name;
        size_t offset;
    } fields[] = {
        {"pair_first", ITEM_OUT_PAIR_FIRST}, {"pair_second", ITEM_OUT_PAIR_SECOND},
        {"dim_factor", ITEM_OUT_DIM_FACTOR}, {"dim2", ITEM_OUT_DIM2},
        {"dim2_product", ITEM_OUT_DIM2_PRODUCT}, {"frame0", ITEM_OUT_FRAME0},
        {"record", ITEM_OUT_RECORD}, {"record_hi", ITEM_OUT_RECORD_HI},
        {"a2", ITEM_OUT_A2}, {"a3", ITEM_OUT_A3},
    };
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        printf("item%d_%s=0x%08X\n", k, fields[i].name, read_u32(out, fields[i].offset));
    }
    printf("item%d_jnz=%u\n", k, read_u32(out, ITEM_OUT_JNZ));
    printf("item%d_draws=%u\n", k, read_u32(out, ITEM_OUT_DRAWS));
    printf("item%d_regs_ok=%u\n", k, regs_ok);
    printf("item%d_fpu_ok=%u\n", k, fpu_ok);
}

/* One frame through every site. */
static void run_frame(void)
{
#if HOST_FORM_A
    host_form_a(&host_form_a_out[0], &host_form_a_out[1]);
#endif
#if HOST_FORM_B
    host_form_b(&host_form_b_out[0], &host_form_b_out[1], &host_form_b_out[2],
                &host_form_b_out[3]);
#endif
    host_offset_site();
    for (int i = 0; i < HOST_FMUL_SITES; ++i) {
        host_fmul_sites[i]();
    }
    for (int i = 0; i < HOST_FLD_SITES; ++i) {
        host_fld_sites[i]();
    }
    host_item_caller1();
    host_item_caller2();
    host_two_byte_site();
#if HOST_ENTRY_TWICE
    host_entry_routine2();
#endif
}

static void print_observations(int plugins)
{
    printf("variant=%s\n", HOST_VARIANT_NAME);
    printf("plugins_loaded=%d\n", plugins);
    printf("entry_at_load=%s\n", entry_at_load);
    printf("threads_added_by_load=%d\n", threads_added_by_load);
    printf("width=%d\nheight=%d\ndepth=%d\n", host_resolution[0], host_resolution[1], host_depth);
#if HOST_SPLIT_HEIGHT
    printf("height_default=%d\n", host_height_default);
#endif
    printf("intro_played=%u\n", host_intro_played);
    printf("intro_frame_ok=%u\n", host_intro_frame_ok);
    printf("intro_regs_ok=%u\n", host_intro_regs_ok);
    printf("entry_eax=0x%08X\n", host_entry_eax);
    printf("regs_ok=%u\n", host_entry_regs_ok);
    printf("twobyte=%s\n", host_two_byte_outcome == HOST_TWO_BYTE_JUMPED        ? "jumped"
                           : host_two_byte_outcome == HOST_TWO_BYTE_FELL_THROUGH ? "fell_through"
                                                                                 : "not_run");
#if HOST_FORM_A
    print_float("width_loaded", host_form_a_out[0]);
    print_float("height_loaded", host_form_a_out[1]);
#endif
#if HOST_FORM_B
    for (int i = 0; i < 4; ++i) {
        char key[16];
        snprintf(key, sizeof key, "formb_%d", i);
        print_float(key, host_form_b_out[i]);
    }
#endif
    print_float("offset", host_offset_out);
    for (int i = 0; i < HOST_FMUL_SITES; ++i) {
        char key[16];
        snprintf(key, sizeof key, "fmul_%d", i);
        print_float(key, host_fmul_results[i]);
    }
    for (int i = 0; i < HOST_FLD_SITES; ++i) {
        char key[16];
        snprintf(key, sizeof key, "fld_%d", i);
        print_float(key, host_fld_results[i]);
    }
    print_float("fov_product", host_fmul_results[HOST_FOV_INDEX]);
    printf("fov_next=%u\n", host_fov_next);
    print_item(1, host_item1_out, host_item1_regs_ok, host_item1_fpu_ok);
    print_item(2, host_item2_out, host_item2_regs_ok, host_item2_fpu_ok);
    print_float("item2_after_local", host_item2_after_local);
    printf("item2_after_index=%u\n", host_item2_after_index);
#if HOST_ENTRY_TWICE
    static const uint8_t prologue[8] = {0x81, 0xEC, 0x04, 0x01, 0x00, 0x00, 0x8B, 0x15};
    printf("entry2_untouched=%d\n",
           memcmp((const void*)(uintptr_t)&host_entry_routine2, prologue, sizeof prologue) == 0);
    printf("entry2_ran=%u\n", host_entry2_ran);
#endif
}

int main(int argc, char** argv)
{
    const uintptr_t display_var = HOST_DISPLAY_OBJECT_VAR;
    if (display_var < (uintptr_t)host_memory_begin || display_var + 4 > (uintptr_t)host_memory_end) {
        fprintf(stderr, "host: 0x%08X lies outside the image's .hostmem block\n", HOST_DISPLAY_OBJECT_VAR);
        return 3;
    }

    const int threads_before = count_own_threads();
    const int plugins = load_plugins();
    observe_load(threads_before);
#if HOST_PACKED == 2
    Sleep(kLateUnpackDelayMs);
#endif
#if HOST_PACKED
    unpack_entry_routine();
#endif

    host_store_resolution_defaults();
    parse_command_line(argc, argv);
    display_object.dim1 = host_resolution[0];
    display_object.dim2 = host_resolution[1];
    host_set_display_object(&display_object);
    fill_item(&host_item_object1, item_pairs1, item_records1, 1, &host_item1_args);
    fill_item(&host_item_object2, item_pairs2, item_records2, 2, &host_item2_args);
    for (int i = 0; i < HOST_FMUL_SITES; ++i) {
        host_fmul_inputs[i] = (float)(i + 1);
    }
#if HOST_PACKED
    Sleep(kStartupWorkMs);
#endif

    host_call_entry();
    run_frame();
    print_observations(plugins);
    fflush(stdout);
    return 0;
}
