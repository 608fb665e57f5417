// Hooks on the system functions that every C runtime calls at start-up, between a packed
// host's unpacking and its first routines (the security cookie's time and ids, the version,
// the heap, the command line, the environment, the start-up info, the standard handles, the
// module name and handle). While the host's entry routine is absent, each call the host image
// makes to one of them runs a handler first, on the calling thread, so a host is redirected
// within the calls that precede its entry routine, however late it unpacks.
//
// A hook goes only where the function's final implementation (the exported stub's jumps
// followed) has the hot-patch point (hot_patch_point.h): E8 (a call of the thunk) in the
// padding, then EB F9 over mov edi, edi in one atomic store. Anything else is left alone.
#pragma once

#include <cstdint>

namespace aa {

// Runs for a hooked call whose return address lies in the host image, before the function.
using HostCallHandler = void (*)();

// Hooks every start-up function of kernel32 that can be hooked and returns how many were.
// `handler` serves all hooks; the host image's extent is taken now.
uint32_t HookStartupCalls(HostCallHandler handler);

// Hooks the one function at `function` (already its final implementation), for the hooks'
// own tests. False, and the function left alone, without the hot-patch point or a free slot.
bool HookStartupFunction(uintptr_t function, HostCallHandler handler);

// The final implementation of the kernel32 export `name` (its stub's jumps followed), where
// HookStartupCalls puts the hook; 0 when it cannot be resolved.
uintptr_t StartupCallImplementation(const char* name);

// Takes every hook off, each in the reverse order of its writes: mov edi, edi back in one
// atomic store, then, after a pause that lets a thread between the two jumps move on, the
// padding. A function whose bytes another hand changed meanwhile keeps them. Later calls find
// nothing to do.
void UnhookStartupCalls();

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
