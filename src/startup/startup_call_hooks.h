// Hooks on the system functions that every C runtime calls at start-up, between a packed
// host's unpacking and its first routines (the security cookie's time and ids, the version,
// the heap, the command line, the environment, the start-up info, the standard handles, the
// module name and handle). While the host's entry routine is absent, each call the host image
// makes to one of them can run a handler first, on the calling thread, so a host is redirected
// within the calls that precede its entry routine, however late it unpacks.
//
// A hook goes only where the function's final implementation (the exported stub's jumps
// followed) has the hot-patch point (hot_patch_point.h): E9 in the padding to an entry of the
// hook's own for that function (startup_call_thunks.S), then EB F9 over mov edi, edi in one
// atomic store. The entry runs its own copy of push ebp; mov ebp, esp and jumps to the
// function's address + 5, so an engine that moves the function's first bytes, or the entry's
// first instruction, into a trampoline of its own keeps working. Anything else is left alone.
#pragma once

#include <atomic>
#include <cstdint>

namespace aa {

// What every hooked call reads, with plain loads and no lock, on a cache line of its own that
// nothing else writes beside it.
struct alignas(64) HostCallWatch {
    // The host image's extent: only a call whose return address lies in it goes on to the gate.
    uint32_t hostBegin;
    uint32_t hostSize;
    // The gate: 0, the handler is off and the call goes straight on; any other value is a time
    // of HostCallClock from which on the call runs the handler (search_budget.h keeps it).
    // Before that time the call goes straight on too, unless it is its function's first since
    // the bit below was set.
    std::atomic<uint32_t> gate;
    // One bit per entry (the order in which the functions were hooked): set, the next host call
    // of that function runs the handler whatever the gate's time, and takes the bit away.
    std::atomic<uint32_t> firstCalls;
};

}  // namespace aa

extern "C" aa::HostCallWatch aa_hostCalls;

// The clock that the thunk reads (startup_call_thunks.S); aa::HostCallClock below.
extern "C" uint32_t aa_HostCallClock();

namespace aa {

// Runs for a hooked call whose return address lies in the host image, once the gate is open;
// `now` is the time the call read.
using HostCallHandler = void (*)(uint32_t now);

// True on a thread running the handler when its call was the first of its function since the
// function's bit in HostCallWatch::firstCalls was set.
bool FirstHostCallOfItsFunction();

// The hooked calls' clock: ticks of kBudgetTickNanoseconds (search_budget.h), read from the
// system's interrupt time without a call; 32 bits that wrap.
inline uint32_t HostCallClock()
{
    return aa_HostCallClock();
}

// Hooks every start-up function of kernel32 that can be hooked and returns how many were.
// `handler` serves all hooks; the host image's extent is taken now. The gate stays as it is.
uint32_t HookStartupCalls(HostCallHandler handler);

// Hooks the one function at `function` (already its final implementation), for the hooks'
// own tests. False, and the function left alone, without the hot-patch point or a free entry.
bool HookStartupFunction(uintptr_t function, HostCallHandler handler);

// The final implementation of the kernel32 export `name` (its stub's jumps followed), where
// HookStartupCalls puts the hook; 0 when it cannot be resolved.
uintptr_t StartupCallImplementation(const char* name);

// Takes every hook off, at once and without a pause: the gate closes first, so no call runs
// the handler from here on. Where the padding, the first word and the entry are all as the hook
// wrote them, mov edi, edi goes back in one atomic store and then the padding becomes 90 fill
// in another (a thread that stood in the padding falls through into the function); a padding
// that no one aligned 8-byte store covers keeps its jump, which leads through the entry, the
// handler off, into the function. Where anything else was built on them (another engine's
// hook), all of it stays as it is, with the handler off; the module is pinned. Only the first
// of two threads that call it at once does the work; the other returns at once. Returns how
// many hooks were left in place that way.
uint32_t UnhookStartupCalls();

// The names of the start-up functions that HookStartupCalls tries, one after another, each
// ended by a NUL, the list by an empty name: one string, with no table of pointers to relocate.
inline constexpr char kStartupCallNames[] =
    "GetSystemTimeAsFileTime\0GetCurrentProcessId\0GetCurrentThreadId\0GetTickCount\0"
    "QueryPerformanceCounter\0GetVersion\0GetVersionExA\0GetVersionExW\0HeapCreate\0"
    "GetCommandLineA\0GetCommandLineW\0GetEnvironmentStrings\0GetEnvironmentStringsW\0"
    "GetStartupInfoA\0GetStartupInfoW\0GetStdHandle\0GetFileType\0GetModuleFileNameA\0"
    "GetModuleFileNameW\0GetModuleHandleA\0GetModuleHandleW\0";

// The name after `name` in kStartupCallNames; "" after the last.
constexpr const char* NextStartupCallName(const char* name)
{
    while (*name != '\0') {
        ++name;
    }
    return name + 1;
}

constexpr uint32_t StartupCallCount()
{
    uint32_t count = 0;
    for (const char* name = kStartupCallNames; *name != '\0'; name = NextStartupCallName(name)) {
        ++count;
    }
    return count;
}

}  // namespace aa
