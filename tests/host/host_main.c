/* The test host's driver: loads plug-ins as a plug-in loader does, runs the host's start-up,
   calls the entry routine, runs one frame through every site and prints what each computed as
   key=value lines (floats as their single-precision bits, 0x%08X).

   Usage: host_<variant>.exe [width height] [item1=index,a4,a5] [item2=index,a4,a5]
                             [again=width,height] [threads=count,rounds] [fault=kind]
                             [idle=delay,window] [unpack=delay,gap] [overwrite=offset]
                             [hold | hold=start] */
#include <windows.h>

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_sites.h"
#include "support/own_threads.h"

/* HOST_LOAD_PLUGINS 0: the host leaves loading plug-ins to a plug-in loader beside it (a proxy
   DLL it imports) and only counts the ones in the process; it then also prints the loader
   report (loader_host_report.h). */
#ifndef HOST_LOAD_PLUGINS
#define HOST_LOAD_PLUGINS 1
#endif
#if !HOST_LOAD_PLUGINS
#include "loaded_plugins.h"
#include "loader_host_report.h"
#endif

_Static_assert(offsetof(struct HostItemObject, pairs) == AA_HOST_ITEM_SIZE_PAIRS,
               "item pairs at +4");
_Static_assert(offsetof(struct HostItemObject, records) == AA_HOST_ITEM_RECORDS,
               "item records at +10h");
_Static_assert(offsetof(struct HostItemObject, index) == AA_HOST_ITEM_INDEX, "item index at +1Ch");
_Static_assert(offsetof(struct HostItemArgs, a4) == 4 && offsetof(struct HostItemArgs, a5) == 8,
               "the callers push a4 from +4 and a5 from +8");
_Static_assert(offsetof(struct HostDisplayObject, dim1) == AA_HOST_DISPLAY_FIRST &&
                   offsetof(struct HostDisplayObject, dim2) == AA_HOST_DISPLAY_SECOND,
               "display dimensions at +8 and +0Ch");
_Static_assert(offsetof(struct HostItemCall, object) == ITEM_CALL_OBJECT &&
                   offsetof(struct HostItemCall, a4) == ITEM_CALL_A4 &&
                   offsetof(struct HostItemCall, a5) == ITEM_CALL_A5 &&
                   offsetof(struct HostItemCall, out) == ITEM_CALL_OUT &&
                   offsetof(struct HostItemCall, regs_ok) == ITEM_CALL_REGS_OK &&
                   offsetof(struct HostItemCall, fpu_ok) == ITEM_CALL_FPU_OK &&
                   offsetof(struct HostItemCall, after_local) == ITEM_CALL_AFTER_LOCAL &&
                   offsetof(struct HostItemCall, after_index) == ITEM_CALL_AFTER_INDEX &&
                   offsetof(struct HostItemCall, saved_esp) == ITEM_CALL_SAVED_ESP &&
                   offsetof(struct HostItemCall, saved_esi) == ITEM_CALL_SAVED_ESI &&
                   offsetof(struct HostItemCall, saved_top) == ITEM_CALL_SAVED_TOP &&
                   sizeof(struct HostItemCall) == ITEM_CALL_SIZE,
               "item call record as the callers read it");

/* How long the packed-late host works before it restores its entry routine, and how long the
   packed hosts' start-up work takes between restoring it and calling it. */
enum { kLateUnpackDelayMs = 150, kStartupWorkMs = 200 };
/* twobytelate: how long after the entry routine its two-byte site's pushes are restored. */
enum { kTwoByteLateDelayMs = 100 };
/* "fault=kind": how long the fault stands after the plug-ins loaded before it is undone. */
enum { kFaultHoldMs = 300 };

static float item_pairs1[HOST_ITEM_COUNT][2];
static float item_pairs2[HOST_ITEM_COUNT][2];
static uint32_t item_records1[HOST_ITEM_COUNT][4];
static uint32_t item_records2[HOST_ITEM_COUNT][4];
static struct HostDisplayObject display_object;

static struct HostItemObject item_object1;
static struct HostItemObject item_object2;
static struct HostItemArgs item1_args = {3, 1.5f, 0};
static struct HostItemArgs item2_args = {255, 0.75f, 7};
static uint8_t item1_out[ITEM_OUT_SIZE];
static uint8_t item2_out[ITEM_OUT_SIZE];
/* The main thread's item calls (site 1, site 2). */
static struct HostItemCall main_item_calls[2];
uint32_t host_item_tls;

/* "again=width,height": the resolution of a second entry call before the frame (0: none). */
static int32_t again_resolution[2];
/* "threads=count,rounds": item callers run on that many threads at once after the frame. */
enum { kMaxItemThreads = 32 };
static int item_thread_count;
static int item_thread_rounds;

#if HOST_LOAD_PLUGINS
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
#endif

/* The entry routine's first six bytes as hex, as they stand when the plug-ins have loaded. */
static char entry_at_load[13];
static int threads_added_by_load;

#if HOST_ENCRYPTED_CODE
static uint8_t host_code_key_byte(size_t offset);
#endif

static void observe_load(int threads_before)
{
    const uint8_t* code = (const uint8_t*)(uintptr_t)&host_entry_routine;
    for (int i = 0; i < 6; ++i) {
        uint8_t byte = code[i];
#if HOST_ENCRYPTED_CODE
        /* As it will be decrypted: the packed bytes, unless something wrote into them. */
        byte ^= host_code_key_byte((size_t)(code + i - host_code_begin));
#endif
        snprintf(entry_at_load + 2 * i, 3, "%02X", byte);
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

/* The start-up calls of the host's C runtime, made between its unpacking and its first
   routines (the security cookie's time and ids, the version, the heap, the command line, the
   environment, the start-up info, the standard handles, the module name and handle). They are
   resolved as an unpacker rebuilds the imports, by GetProcAddress at run time: no import
   table named them when the plug-ins loaded. */
static struct {
    void(WINAPI* get_system_time_as_file_time)(LPFILETIME);
    DWORD(WINAPI* get_current_process_id)(void);
    DWORD(WINAPI* get_current_thread_id)(void);
    DWORD(WINAPI* get_tick_count)(void);
    BOOL(WINAPI* query_performance_counter)(LARGE_INTEGER*);
    DWORD(WINAPI* get_version)(void);
    BOOL(WINAPI* get_version_ex_a)(OSVERSIONINFOA*);
    HANDLE(WINAPI* heap_create)(DWORD, SIZE_T, SIZE_T);
    LPSTR(WINAPI* get_command_line_a)(void);
    LPWCH(WINAPI* get_environment_strings_w)(void);
    void(WINAPI* get_startup_info_a)(STARTUPINFOA*);
    HANDLE(WINAPI* get_std_handle)(DWORD);
    DWORD(WINAPI* get_file_type)(HANDLE);
    DWORD(WINAPI* get_module_file_name_a)(HMODULE, LPSTR, DWORD);
    HMODULE(WINAPI* get_module_handle_a)(LPCSTR);
} startup_calls;

/* Each call's export, resolved into its pointer above; 0 when one has none. */
static int resolve_startup_calls(void)
{
    static const struct {
        const char* name;
        void* slot;
    } exports[] = {
        {"GetSystemTimeAsFileTime", &startup_calls.get_system_time_as_file_time},
        {"GetCurrentProcessId", &startup_calls.get_current_process_id},
        {"GetCurrentThreadId", &startup_calls.get_current_thread_id},
        {"GetTickCount", &startup_calls.get_tick_count},
        {"QueryPerformanceCounter", &startup_calls.query_performance_counter},
        {"GetVersion", &startup_calls.get_version},
        {"GetVersionExA", &startup_calls.get_version_ex_a},
        {"HeapCreate", &startup_calls.heap_create},
        {"GetCommandLineA", &startup_calls.get_command_line_a},
        {"GetEnvironmentStringsW", &startup_calls.get_environment_strings_w},
        {"GetStartupInfoA", &startup_calls.get_startup_info_a},
        {"GetStdHandle", &startup_calls.get_std_handle},
        {"GetFileType", &startup_calls.get_file_type},
        {"GetModuleFileNameA", &startup_calls.get_module_file_name_a},
        {"GetModuleHandleA", &startup_calls.get_module_handle_a},
    };
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (kernel32 == NULL) {
        return 0;
    }
    for (size_t i = 0; i < sizeof exports / sizeof exports[0]; ++i) {
        FARPROC address = GetProcAddress(kernel32, exports[i].name);
        if (address == NULL) {
            return 0;
        }
        memcpy(exports[i].slot, &address, sizeof address);
    }
    return 1;
}

/* The calls in the order a C runtime makes them, up to the module handle it passes to WinMain. */
static void run_startup_calls(void)
{
    FILETIME time;
    startup_calls.get_system_time_as_file_time(&time);
    startup_calls.get_current_process_id();
    startup_calls.get_current_thread_id();
    startup_calls.get_tick_count();
    LARGE_INTEGER counter;
    startup_calls.query_performance_counter(&counter);
    startup_calls.get_version();
    OSVERSIONINFOA version = {.dwOSVersionInfoSize = sizeof version};
    startup_calls.get_version_ex_a(&version);
    HANDLE heap = startup_calls.heap_create(0, 0x1000, 0);
    startup_calls.get_command_line_a();
    LPWCH environment = startup_calls.get_environment_strings_w();
    STARTUPINFOA startup = {.cb = sizeof startup};
    startup_calls.get_startup_info_a(&startup);
    startup_calls.get_file_type(startup_calls.get_std_handle(STD_INPUT_HANDLE));
    char name[MAX_PATH];
    startup_calls.get_module_file_name_a(NULL, name, MAX_PATH);
    startup_calls.get_module_handle_a(NULL);
    if (environment != NULL) {
        FreeEnvironmentStringsW(environment);
    }
    if (heap != NULL) {
        HeapDestroy(heap);
    }
}

/* "nogame=ms": the host as a program that is not the game (its code never changes, its entry
   routine is never unpacked): the C runtime's start-up calls, then a frame loop that calls
   GetTickCount and QueryPerformanceCounter every 10 ms for `ms` ms; then what the plug-ins
   left: the process heap, threads, the hooked functions' bytes. */
enum { kWatchedFunctions = 6, kWatchedBytes = 7 };
static const char* const watched_names[kWatchedFunctions] = {
    "GetTickCount",     "QueryPerformanceCounter", "GetSystemTimeAsFileTime",
    "GetModuleHandleA", "GetStartupInfoA",         "GetCommandLineA"};
/* Each function's final implementation (its stub's jumps followed) and the five bytes before it
   and two from it, as they stood before the plug-ins loaded. */
static const uint8_t* watched_code[kWatchedFunctions];
static uint8_t watched_before[kWatchedFunctions][kWatchedBytes];

static const uint8_t* final_implementation(const uint8_t* code)
{
    for (int step = 0; step < 4 && code != NULL; ++step) {
        if (code[0] == 0xE9) {
            int32_t offset;
            memcpy(&offset, code + 1, 4);
            code = code + 5 + offset;
        } else if (code[0] == 0xEB) {
            code = code + 2 + (int8_t)code[1];
        } else if (code[0] == 0xFF && code[1] == 0x25) {
            uintptr_t slot;
            memcpy(&slot, code + 2, 4);
            memcpy(&code, (const void*)slot, 4);
        } else {
            return code;
        }
    }
    return code;
}

static void record_watched_functions(void)
{
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    for (int i = 0; i < kWatchedFunctions; ++i) {
        FARPROC address = GetProcAddress(kernel32, watched_names[i]);
        const uint8_t* code;
        memcpy(&code, &address, sizeof code);
        watched_code[i] = final_implementation(code);
        if (watched_code[i] != NULL) {
            memcpy(watched_before[i], watched_code[i] - 5, kWatchedBytes);
        }
    }
}

/* The process heap's entries, as HeapWalk lists them: their count and one hash of every
   entry's address, size and flags. */
static void print_heap_walk(void)
{
    HANDLE heap = GetProcessHeap();
    uint32_t hash = 2166136261u;
    unsigned entries = 0, busy = 0;
    PROCESS_HEAP_ENTRY entry = {.lpData = NULL};
    HeapLock(heap);
    while (HeapWalk(heap, &entry)) {
        const uint32_t fields[3] = {(uint32_t)(uintptr_t)entry.lpData, entry.cbData, entry.wFlags};
        const uint8_t* bytes = (const uint8_t*)fields;
        for (size_t i = 0; i < sizeof fields; ++i) {
            hash = (hash ^ bytes[i]) * 16777619u;
        }
        printf("heap_entry_%u=0x%08X,0x%X,0x%X\n", entries, fields[0], fields[1], fields[2]);
        ++entries;
        busy += (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0;
    }
    HeapUnlock(heap);
    printf("heap_entries=%u\nheap_busy=%u\nheap_walk=0x%08X\n", entries, busy, hash);
}

static int run_no_game(const char* text, int threads_before)
{
    const int ms = atoi(text);
    if (!resolve_startup_calls()) {
        fprintf(stderr, "host: a start-up call has no export\n");
        return 3;
    }
    run_startup_calls();
    for (DWORD began = GetTickCount(); (int)(startup_calls.get_tick_count() - began) < ms;) {
        LARGE_INTEGER counter;
        startup_calls.query_performance_counter(&counter);
        Sleep(10);
    }
    print_heap_walk();
    printf("nogame_threads_added=%d\n", count_own_threads() - threads_before);
    for (int i = 0; i < kWatchedFunctions; ++i) {
        const uint8_t* code = watched_code[i];
        if (code == NULL) {
            printf("nogame_%s=none\n", watched_names[i]);
            continue;
        }
        /* Before the function: as it was, or NOP fill; the function's first two bytes: as
           they were. */
        static const uint8_t fill[5] = {0x90, 0x90, 0x90, 0x90, 0x90};
        const int first_same = memcmp(code, watched_before[i] + 5, 2) == 0;
        const int padding_same = memcmp(code - 5, watched_before[i], 5) == 0;
        const int padding_fill = memcmp(code - 5, fill, 5) == 0;
        char now[2 * kWatchedBytes + 1], before[2 * kWatchedBytes + 1];
        for (int b = 0; b < kWatchedBytes; ++b) {
            snprintf(now + 2 * b, 3, "%02X", code[b - 5]);
            snprintf(before + 2 * b, 3, "%02X", watched_before[i][b]);
        }
        printf("nogame_%s=%s\n", watched_names[i],
               first_same && (padding_same || padding_fill) ? "as_before" : "changed");
        printf("nogame_%s_bytes=%s_was_%s\n", watched_names[i], now, before);
    }
    fflush(stdout);
    return 0;
}

#if HOST_BIG_CODE_MIB
/* Fills the big code section with pseudo-random bytes (xorshift, fixed seed), as a large
   game's code stands before the search: its first byte's value turns up everywhere. */
static void fill_big_code(void)
{
    const size_t size = (size_t)(host_big_code_end - host_big_code_begin);
    DWORD old;
    VirtualProtect(host_big_code_begin, size, PAGE_READWRITE, &old);
    uint32_t state = 0x2545F491;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        memcpy(host_big_code_begin + i, &state, sizeof state);
    }
    VirtualProtect(host_big_code_begin, size, PAGE_EXECUTE_READ, &old);
}
#endif

#if HOST_ENCRYPTED_CODE
/* Encrypts the host's code section (every site) in place, before the plug-ins load, as a
   protector's file holds it, and decrypts it at the unpack: each 32-bit word XOR a xorshift
   stream. The same call does both. */
static uint32_t host_code_key_next(uint32_t state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

enum { kHostCodeKeySeed = 0x6C8E9CF5 };

static void crypt_host_code(void)
{
    const size_t size = (size_t)(host_code_end - host_code_begin);
    DWORD old;
    VirtualProtect(host_code_begin, size, PAGE_EXECUTE_READWRITE, &old);
    uint32_t state = kHostCodeKeySeed;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        state = host_code_key_next(state);
        uint32_t word;
        memcpy(&word, host_code_begin + i, sizeof word);
        word ^= state;
        memcpy(host_code_begin + i, &word, sizeof word);
    }
    VirtualProtect(host_code_begin, size, old, &old);
    FlushInstructionCache(GetCurrentProcess(), host_code_begin, size);
}

/* The key's byte at `offset` in the section. */
static uint8_t host_code_key_byte(size_t offset)
{
    uint32_t state = kHostCodeKeySeed;
    for (size_t i = 0; i <= offset / 4; ++i) {
        state = host_code_key_next(state);
    }
    return (uint8_t)(state >> (8 * (offset % 4)));
}
#endif

#if HOST_TWO_BYTE_LATE
/* Restores the two-byte site's scrambled pushes. */
static void unpack_two_byte_site(void)
{
    DWORD old;
    VirtualProtect(host_two_byte_pushes, sizeof host_two_byte_pushes, PAGE_EXECUTE_READWRITE, &old);
    for (size_t i = 0; i < sizeof host_two_byte_pushes; ++i) {
        host_two_byte_pushes[i] ^= HOST_PACK_KEY;
    }
    VirtualProtect(host_two_byte_pushes, sizeof host_two_byte_pushes, old, &old);
    FlushInstructionCache(GetCurrentProcess(), host_two_byte_pushes, sizeof host_two_byte_pushes);
}
#endif

/* The value of the first "<prefix>..." argument, or NULL. */
static const char* find_option(int argc, char** argv, const char* prefix)
{
    const size_t length = strlen(prefix);
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], prefix, length) == 0) {
            return argv[i] + length;
        }
    }
    return NULL;
}

/* "fault=kind", right after the plug-ins loaded: the image's header or a code page made
   unreadable or inconsistent for kFaultHoldMs, as protectors do, then put back. Kinds:
   header_junk (e_lfanew far outside the image), header_zero (the header page zeroed),
   header_noaccess (the header page PAGE_NOACCESS), guard_page (a code page PAGE_GUARD; prints
   guard_hit=1 when something touched it meanwhile). Two kinds are left in place, as a module
   that loads after the plug-ins may leave them: guard_page_left (the same code page
   PAGE_GUARD) and noaccess_page_left (that page PAGE_NOACCESS). */
/* The fault's time: the host works on, calling GetTickCount every 5 ms as a program's loop. */
static void work_through_fault(void)
{
    for (DWORD began = GetTickCount(); GetTickCount() - began < kFaultHoldMs;) {
        Sleep(5);
    }
}

static void run_fault(const char* kind)
{
    uint8_t* header = (uint8_t*)GetModuleHandleA(NULL);
    static uint8_t saved[4096];
    DWORD old;
    printf("fault=%s\n", kind);
    if (strcmp(kind, "guard_page_left") == 0 || strcmp(kind, "noaccess_page_left") == 0) {
        VirtualProtect(host_guard_block, sizeof host_guard_block,
                       kind[0] == 'g' ? PAGE_EXECUTE_READ | PAGE_GUARD : PAGE_NOACCESS, &old);
        return;
    }
    if (strcmp(kind, "guard_page") == 0) {
        VirtualProtect(host_guard_block, sizeof host_guard_block, PAGE_EXECUTE_READ | PAGE_GUARD,
                       &old);
        work_through_fault();
        MEMORY_BASIC_INFORMATION info;
        VirtualQuery(host_guard_block, &info, sizeof info);
        printf("guard_hit=%d\n", (info.Protect & PAGE_GUARD) == 0);
        VirtualProtect(host_guard_block, sizeof host_guard_block, PAGE_EXECUTE_READ, &old);
        return;
    }
    VirtualProtect(header, sizeof saved, PAGE_READWRITE, &old);
    memcpy(saved, header, sizeof saved);
    if (strcmp(kind, "header_junk") == 0) {
        const uint32_t junk = 0x7FFFFFF0;
        memcpy(header + 0x3C, &junk, sizeof junk);
    } else if (strcmp(kind, "header_zero") == 0) {
        memset(header, 0, sizeof saved);
    } else if (strcmp(kind, "header_noaccess") == 0) {
        DWORD ignored;
        VirtualProtect(header, sizeof saved, PAGE_NOACCESS, &ignored);
    }
    work_through_fault();
    DWORD ignored;
    VirtualProtect(header, sizeof saved, PAGE_READWRITE, &ignored);
    memcpy(header, saved, sizeof saved);
    VirtualProtect(header, sizeof saved, old, &ignored);
}

static uint64_t process_cpu_100ns(void)
{
    FILETIME creation, exit, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    return ((uint64_t)kernel.dwHighDateTime << 32 | kernel.dwLowDateTime) +
           ((uint64_t)user.dwHighDateTime << 32 | user.dwLowDateTime);
}

/* "idle=delay,window", right after the plug-ins loaded: sleeps `delay` ms, then prints the
   process's CPU time over the next `window` ms of sleep (idle_cpu_ms). */
/* Sleeps `ms` ms; with `frame` > 0 as a frame loop instead, GetTickCount every `frame` ms. */
static void idle_for(int ms, int frame)
{
    if (frame <= 0) {
        Sleep((DWORD)ms);
        return;
    }
    for (DWORD began = GetTickCount(); (int)(GetTickCount() - began) < ms;) {
        Sleep((DWORD)frame);
    }
}

static void run_idle(const char* text)
{
    int delay = 0;
    int window = 0;
    int frame = 0;
    if (sscanf(text, "%d,%d,%d", &delay, &window, &frame) < 2 || delay < 0 || window <= 0) {
        return;
    }
    idle_for(delay, frame);
    const uint64_t before = process_cpu_100ns();
    idle_for(window, frame);
    const uint64_t after = process_cpu_100ns();
    printf("idle_window_ms=%d\nidle_cpu_ms=%u\n", window, (unsigned)((after - before) / 10000));
}

/* "overwrite=offset", after the frame: the horizontal-offset load is pointed at a value of the
   driver's own, as another mod would patch the site after the plug-in. */
static float other_mod_offset = 3.0f;

static void overwrite_offset_site(void)
{
    uint8_t* operand = (uint8_t*)(uintptr_t)&host_offset_method + 2;
    const uint32_t address = (uint32_t)(uintptr_t)&other_mod_offset;
    DWORD old;
    VirtualProtect(operand, 4, PAGE_EXECUTE_READWRITE, &old);
    memcpy(operand, &address, sizeof address);
    VirtualProtect(operand, 4, old, &old);
    FlushInstructionCache(GetCurrentProcess(), operand, 4);
    printf("overwritten=0x%08X\n", (uint32_t)(uintptr_t)operand);
}

/* "hold", after the output: the process stays until its standard input ends (or gives a
   byte), so that a test can look at it running; it then exits as before. */
static void hold_until_input_ends(void)
{
    printf("held=1\n");
    fflush(stdout);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char byte;
    DWORD read = 0;
    if (input != NULL && input != INVALID_HANDLE_VALUE) {
        ReadFile(input, &byte, 1, &read, NULL); /* a byte, the end or a broken pipe */
    }
}

/* True when one argument is exactly `text`. */
static int has_argument(int argc, char** argv, const char* text)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], text) == 0) {
            return 1;
        }
    }
    return 0;
}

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
        int first_value;
        int second_value;
        if (strncmp(argv[i], "item1=", 6) == 0) {
            parse_item_args(argv[i] + 6, &item1_args);
        } else if (strncmp(argv[i], "item2=", 6) == 0) {
            parse_item_args(argv[i] + 6, &item2_args);
        } else if (sscanf(argv[i], "again=%d,%d", &first_value, &second_value) == 2) {
            again_resolution[0] = first_value;
            again_resolution[1] = second_value;
        } else if (sscanf(argv[i], "threads=%d,%d", &first_value, &second_value) == 2 &&
                   first_value > 0 && first_value <= kMaxItemThreads && second_value > 0) {
            item_thread_count = first_value;
            item_thread_rounds = second_value;
        }
    }
}

/* Item k's arrays: pair i = (100k + i, 1000k + i), record i = tags + i. */
static void fill_item(struct HostItemObject* object, float (*pairs)[2], uint32_t (*records)[4],
                      int k, uint32_t index)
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
    object->index = (uint8_t)index;
}

/* The resolution into the width variable and the word after it, and the display object. */
static void configure_resolution(struct HostDisplayObject* display, int32_t width, int32_t height)
{
    host_resolution[0] = width;
    host_resolution[1] = height;
    display->dim1 = width;
    display->dim2 = height;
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

/* What one item call drew and checked, as <prefix>item<k>_<field> lines. */
static void print_item(const char* prefix, int k, const struct HostItemCall* call)
{
    static const struct {
        const char* name;
        size_t offset;
        // clang-format off
    } fields[] = {
        {"pair_first", ITEM_OUT_PAIR_FIRST}, {"pair_second", ITEM_OUT_PAIR_SECOND},
        {"dim_factor", ITEM_OUT_DIM_FACTOR}, {"dim2", ITEM_OUT_DIM2},
        {"dim2_product", ITEM_OUT_DIM2_PRODUCT}, {"frame0", ITEM_OUT_FRAME0},
        {"record", ITEM_OUT_RECORD}, {"record_hi", ITEM_OUT_RECORD_HI},
        {"a2", ITEM_OUT_A2}, {"a3", ITEM_OUT_A3},
    };
    // clang-format on
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        printf("%sitem%d_%s=0x%08X\n", prefix, k, fields[i].name,
               read_u32(call->out, fields[i].offset));
    }
    printf("%sitem%d_jnz=%u\n", prefix, k, read_u32(call->out, ITEM_OUT_JNZ));
    printf("%sitem%d_draws=%u\n", prefix, k, read_u32(call->out, ITEM_OUT_DRAWS));
    printf("%sitem%d_regs_ok=%u\n", prefix, k, call->regs_ok);
    printf("%sitem%d_fpu_ok=%u\n", prefix, k, call->fpu_ok);
    if (k == 2) {
        printf("%sitem2_after_local=0x%08X\n", prefix, bits_of(call->after_local));
        printf("%sitem2_after_index=%u\n", prefix, call->after_index);
    }
}

/* One frame through every site. */
static void run_frame(void)
{
#if HOST_FORM_A
    host_form_a(&host_form_a_out[0], &host_form_a_out[1]);
#endif
#if HOST_FORM_B
    host_form_b(&host_form_b_out[0], &host_form_b_out[1], &host_form_b_out[2], &host_form_b_out[3]);
#endif
    host_offset_site();
    for (int i = 0; i < HOST_FMUL_SITES; ++i) {
        host_fmul_sites[i]();
    }
    for (int i = 0; i < HOST_FLD_SITES; ++i) {
        host_fld_sites[i]();
    }
    TlsSetValue(host_item_tls, main_item_calls);
    host_item_caller1();
    host_item_caller2();
    host_two_byte_site();
#if HOST_ENTRY_TWICE
    host_entry_routine2();
#endif
}

/* The FOV site run once more for an angle of 1.0: the multiplier its fmul loads. The angle and
   the site's recorded product are put back. */
static float observe_fov_unit(void)
{
    const float angle = host_fov_degrees;
    const float product = host_fmul_results[HOST_FOV_INDEX];
    host_fov_degrees = 1.0f;
    host_fmul_sites[HOST_FOV_INDEX]();
    const float unit = host_fmul_results[HOST_FOV_INDEX];
    host_fov_degrees = angle;
    host_fmul_results[HOST_FOV_INDEX] = product;
    return unit;
}

/* One thread of "threads=count,rounds": both item callers, each round, with the thread's own
   objects (own index), a4, a5 and draw records. Round 0's draws are kept and printed; every
   later round is compared with them. */
struct ItemThread {
    HANDLE start;                     /* set once every thread exists */
    struct HostItemObject objects[2]; /* the host's objects with this thread's index */
    uint8_t out[2][ITEM_OUT_SIZE];
    struct HostItemCall calls[2];
    uint8_t first_out[2][ITEM_OUT_SIZE];
    struct HostItemCall first_calls[2];
    uint32_t mismatches[2];    /* rounds whose draw or read-back differed from round 0 */
    uint32_t checks_failed[2]; /* rounds with a register or x87 check failed */
};

static struct ItemThread item_threads[kMaxItemThreads];

/* Thread t's arguments at site k: indices, scales and a5 values that differ between threads. */
static struct HostItemArgs item_thread_args(int t, int k)
{
    struct HostItemArgs args;
    if (k == 1) {
        args.index = (uint32_t)(3 + 37 * t) % HOST_ITEM_COUNT;
        args.a4 = 1.0f + 0.25f * (float)t;
        args.a5 = (uint32_t)(t % 2);
    } else {
        args.index = (uint32_t)(255 + 101 * t) % HOST_ITEM_COUNT;
        args.a4 = 0.5f + 0.125f * (float)t;
        args.a5 = t % 3 == 0 ? 0u : 0x80000000u + (uint32_t)t;
    }
    return args;
}

static DWORD WINAPI run_item_thread(LPVOID parameter)
{
    struct ItemThread* thread = (struct ItemThread*)parameter;
    TlsSetValue(host_item_tls, thread->calls);
    WaitForSingleObject(thread->start, INFINITE);
    void (*const callers[2])(void) = {host_item_caller1, host_item_caller2};
    for (int round = 0; round < item_thread_rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            memset(thread->out[k], 0, ITEM_OUT_SIZE);
            callers[k]();
            const struct HostItemCall* call = &thread->calls[k];
            thread->checks_failed[k] += call->regs_ok != 1 || call->fpu_ok != 1;
            if (round == 0) {
                memcpy(thread->first_out[k], thread->out[k], ITEM_OUT_SIZE);
                thread->first_calls[k] = *call;
                thread->first_calls[k].out = thread->first_out[k];
            } else {
                const struct HostItemCall* first = &thread->first_calls[k];
                thread->mismatches[k] +=
                    memcmp(thread->out[k], thread->first_out[k], ITEM_OUT_SIZE) != 0 ||
                    bits_of(call->after_local) != bits_of(first->after_local) ||
                    call->after_index != first->after_index;
            }
        }
    }
    return 0;
}

/* Runs the item threads to their end; 0 when they could not all be started. */
static int run_item_threads(const struct HostItemObject* base_objects[2])
{
    HANDLE start = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE handles[kMaxItemThreads];
    int started = 0;
    for (int t = 0; t < item_thread_count; ++t) {
        struct ItemThread* thread = &item_threads[t];
        thread->start = start;
        for (int k = 0; k < 2; ++k) {
            const struct HostItemArgs args = item_thread_args(t, k + 1);
            thread->objects[k] = *base_objects[k];
            thread->objects[k].index = (uint8_t)args.index;
            thread->calls[k].object = &thread->objects[k];
            thread->calls[k].a4 = args.a4;
            thread->calls[k].a5 = args.a5;
            thread->calls[k].out = thread->out[k];
        }
        handles[t] = CreateThread(NULL, 0, run_item_thread, thread, 0, NULL);
        started += handles[t] != NULL;
    }
    SetEvent(start);
    for (int t = 0; t < item_thread_count; ++t) {
        if (handles[t] != NULL) {
            WaitForSingleObject(handles[t], INFINITE);
            CloseHandle(handles[t]);
        }
    }
    CloseHandle(start);
    return started == item_thread_count;
}

static void print_item_threads(int all_started)
{
    printf("threads=%d\nthread_rounds=%d\nthreads_started=%d\n", item_thread_count,
           item_thread_rounds, all_started);
    for (int t = 0; t < item_thread_count; ++t) {
        const struct ItemThread* thread = &item_threads[t];
        char prefix[16];
        snprintf(prefix, sizeof prefix, "thread%d_", t);
        for (int k = 0; k < 2; ++k) {
            printf("%sitem%d_index=%u\n", prefix, k + 1, thread->objects[k].index);
            printf("%sitem%d_a4=0x%08X\n", prefix, k + 1, bits_of(thread->calls[k].a4));
            printf("%sitem%d_a5=0x%08X\n", prefix, k + 1, thread->calls[k].a5);
            print_item(prefix, k + 1, &thread->first_calls[k]);
            printf("%sitem%d_mismatches=%u\n", prefix, k + 1, thread->mismatches[k]);
            printf("%sitem%d_checks_failed=%u\n", prefix, k + 1, thread->checks_failed[k]);
        }
    }
}

static void print_observations(int plugins, float fov_unit)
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
    printf("twobyte=%s\n", host_two_byte_outcome == HOST_TWO_BYTE_JUMPED         ? "jumped"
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
    print_float("fov_unit", fov_unit);
    print_item("", 1, &main_item_calls[0]);
    print_item("", 2, &main_item_calls[1]);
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
    if (display_var < (uintptr_t)host_memory_begin ||
        display_var + 4 > (uintptr_t)host_memory_end) {
        fprintf(stderr, "host: 0x%08X lies outside the image's .hostmem block\n",
                HOST_DISPLAY_OBJECT_VAR);
        return 3;
    }

#if HOST_BIG_CODE_MIB
    fill_big_code();
#endif
    const char* no_game = find_option(argc, argv, "nogame=");
    if (no_game != NULL) {
        record_watched_functions();
    }
#if HOST_ENCRYPTED_CODE
    crypt_host_code();
#endif
    const int threads_before = count_own_threads();
#if HOST_LOAD_PLUGINS
    const int plugins = load_plugins();
#else
    const int plugins = count_loaded_plugins();
#endif
    observe_load(threads_before);
    if (has_argument(argc, argv, "hold=start")) {
        /* Held before a packed host unpacks and before the entry call: the plug-in waits or
           has redirected the entry routine, and the game never calls it. */
        printf("variant=%s\nplugins_loaded=%d\nentry_at_load=%s\n", HOST_VARIANT_NAME, plugins,
               entry_at_load);
        hold_until_input_ends();
        return 0;
    }
    if (no_game != NULL) {
        printf("variant=%s\nplugins_loaded=%d\nentry_at_load=%s\nthreads_added_by_load=%d\n",
               HOST_VARIANT_NAME, plugins, entry_at_load, threads_added_by_load);
        return run_no_game(no_game, threads_before);
    }
    const char* fault = find_option(argc, argv, "fault=");
    if (fault != NULL) {
        run_fault(fault);
    }
    const char* idle = find_option(argc, argv, "idle=");
    if (idle != NULL) {
        run_idle(idle);
    }
#if HOST_PACKED
    /* "unpack=delay,gap": the entry routine restored `delay` ms from here, and called `gap` ms
       after the start-up that follows it. */
    int unpack_delay = HOST_PACKED == 2 ? kLateUnpackDelayMs : 0;
    int startup_work = kStartupWorkMs;
    const char* unpack = find_option(argc, argv, "unpack=");
    if (unpack != NULL && (sscanf(unpack, "%d,%d", &unpack_delay, &startup_work) != 2 ||
                           unpack_delay < 0 || startup_work < 0)) {
        fprintf(stderr, "host: unpack=%s is not delay,gap\n", unpack);
        return 3;
    }
    if (unpack_delay > 0) {
        Sleep((DWORD)unpack_delay);
    }
    if (!resolve_startup_calls()) {
        fprintf(stderr, "host: a start-up call has no export\n");
        return 3;
    }
#if HOST_ENCRYPTED_CODE
    crypt_host_code();
#endif
    unpack_entry_routine();
    run_startup_calls();
#endif
#if HOST_TWO_BYTE_LATE
    Sleep(kTwoByteLateDelayMs);
    unpack_two_byte_site();
#endif

    host_store_resolution_defaults();
    parse_command_line(argc, argv);
    configure_resolution(&display_object, host_resolution[0], host_resolution[1]);
#if HOST_HOSTMEM_READONLY
    /* The block is read-only in the file; the host makes it writable before it stores into it. */
    DWORD protection = 0;
    if (!VirtualProtect((void*)(uintptr_t)(HOST_DISPLAY_OBJECT_VAR & ~0xFFFu), 0x2000,
                        PAGE_READWRITE, &protection)) {
        fprintf(stderr, "host: .hostmem cannot be made writable\n");
        return 3;
    }
#endif
    display_object.reserved[0] = HOST_DISPLAY_TAG;
    host_set_display_object(&display_object);
    if (host_read_display_object() != HOST_DISPLAY_TAG) {
        fprintf(stderr, "host: its own load of the display object read another value\n");
        return 3;
    }
    fill_item(&item_object1, item_pairs1, item_records1, 1, item1_args.index);
    fill_item(&item_object2, item_pairs2, item_records2, 2, item2_args.index);
    main_item_calls[0] = (struct HostItemCall){
        .object = &item_object1, .a4 = item1_args.a4, .a5 = item1_args.a5, .out = item1_out};
    main_item_calls[1] = (struct HostItemCall){
        .object = &item_object2, .a4 = item2_args.a4, .a5 = item2_args.a5, .out = item2_out};
    host_item_tls = TlsAlloc();
    for (int i = 0; i < HOST_FMUL_SITES; ++i) {
        host_fmul_inputs[i] = (float)(i + 1);
    }
#if HOST_PACKED
    if (startup_work > 0) {
        Sleep((DWORD)startup_work);
    }
#endif

    host_call_entry();
    if (again_resolution[0] != 0 || again_resolution[1] != 0) {
        configure_resolution(&display_object, again_resolution[0], again_resolution[1]);
        host_call_entry();
    }
    run_frame();
    const float fov_unit = observe_fov_unit();
    int threads_started = 1;
    if (item_thread_count > 0) {
        const struct HostItemObject* objects[2] = {&item_object1, &item_object2};
        threads_started = run_item_threads(objects);
    }
    const char* overwrite = find_option(argc, argv, "overwrite=");
    if (overwrite != NULL && strcmp(overwrite, "offset") == 0) {
        overwrite_offset_site();
    }
    print_observations(plugins, fov_unit);
    if (item_thread_count > 0) {
        print_item_threads(threads_started);
    }
#if !HOST_LOAD_PLUGINS
    host_loader_report();
#endif
    fflush(stdout);
    if (has_argument(argc, argv, "hold")) {
        hold_until_input_ends();
    }
    return 0;
}
