// How a chained call runs. At attach each export that the next DLL has gets its slot pointed
// at its chain entry (generated beside its stub: push the export's route, jump to
// aa_chain_call), and its route holds the next DLL's export and what the slot held before (the
// system DLL's export or the stand-in). A call then enters aa_chain_enter, where the caller
// decides, in this order:
//   1. a call whose return address lies in the next DLL's image (as mapped at its load) is the
//      next DLL's own (it loaded or imported its own name and got this loader, as Windows and
//      Wine give it): it goes to the system DLL, untouched;
//   2. a call of an export that comes back in on the same thread while that export's chained
//      call is still running (a next DLL that forwards with a tail jump through its own import
//      of the name, a proxy whose core DLL imports the name) goes to the system DLL, untouched:
//      nothing can loop;
//   3. every other call, a third module's included (a driver or helper that the next DLL
//      loaded, the game's own code inside a callback of the next DLL), is chained: it goes to
//      the next DLL's export, as a call from the game would.
// A chained call is recorded in the thread's list of running calls (its route, the stack
// pointer at its entry, where its return address lies, and that return address), and its
// return address is swapped for aa_chain_return, where aa_chain_leave takes the record off
// again and hands the caller's return address back. The list is tied to the stack, so that no
// record outlives its call: a later call from a frame above a record's (a shallower stack
// pointer), or one whose return address overwrites that record's, means that call was left
// by longjmp or an exception, and the record is dropped. For rule 2 a record also counts only
// while its return address slot still holds aa_chain_return. The list lives in fiber-local
// storage (a fiber has its own stack), allocated at a thread's first chained call and freed
// when the thread ends. Both C halves keep the thread's last error as it was.
#include "loader/next_chain.h"

#include "loader/next_dll.h"
#include "loader/proxy_exports.h"
#include "pe/pe_image.h"

extern "C" void aa_chain_return();

namespace aa::loader {
namespace {

constexpr DWORD kPathCapacity = 32768;
wchar_t selfPath[kPathCapacity];
wchar_t nextPath[kPathCapacity];
DWORD callsSlot = FLS_OUT_OF_INDEXES;
uintptr_t nextBase = 0;  // the next DLL's image, as mapped at its load
uintptr_t nextSize = 0;

// A chained call that has not returned.
struct RunningCall {
    const ChainRoute* route;
    uintptr_t entry;  // esp at its entry: where its return address lies
    void* back;       // the caller's return address
};

// Deeper nesting of chained calls on one thread goes to the system DLL (rule 2 could not be
// kept for it).
constexpr uint32_t kMaxRunning = 32;

struct RunningCalls {
    uint32_t count;
    RunningCall calls[kMaxRunning];  // oldest first: entries from the stack's top down
};

void WINAPI FreeRunningCalls(void* calls)
{
    if (calls != nullptr) {
        HeapFree(GetProcessHeap(), 0, calls);
    }
}

// The thread's list, made at its first chained call; null when it cannot be made.
RunningCalls* ThreadCalls()
{
    auto* calls = static_cast<RunningCalls*>(FlsGetValue(callsSlot));
    if (calls == nullptr) {
        calls = static_cast<RunningCalls*>(
            HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(RunningCalls)));
        if (calls != nullptr && !FlsSetValue(callsSlot, calls)) {
            HeapFree(GetProcessHeap(), 0, calls);
            calls = nullptr;
        }
    }
    return calls;
}

// The thread's stack as its TIB gives it: committed and readable from esp up to its base.
struct Stack {
    uintptr_t limit;
    uintptr_t base;

    bool Holds(uintptr_t address) const { return address >= limit && base - address >= 4; }
};

Stack ThreadStack()
{
    uintptr_t limit = 0, base = 0;
    __asm__("movl %%fs:8, %0" : "=r"(limit));  // NT_TIB.StackLimit
    __asm__("movl %%fs:4, %0" : "=r"(base));   // NT_TIB.StackBase
    return {limit, base};
}

// A call entering with its return address at `entry`.
struct Entry {
    uintptr_t entry;
    void* back;
    Stack stack;

    // A tail jump from a running chained call: it left aa_chain_return as the return address.
    bool TailJump() const { return back == reinterpret_cast<void*>(&aa_chain_return); }
    // Both lie on the thread's own stack, so that their depths compare.
    bool SameStack(const RunningCall& call) const
    {
        return stack.Holds(entry) && stack.Holds(call.entry);
    }
};

// Drops the records of calls that were left without returning: a record whose entry lies
// below this call's (this call comes from a shallower frame), or at it unless this call is a
// tail jump (its return address took that record's slot).
void DropLeftCalls(RunningCalls& running, const Entry& call)
{
    while (running.count > 0) {
        const RunningCall& top = running.calls[running.count - 1];
        if (!call.SameStack(top) || top.entry > call.entry ||
            (top.entry == call.entry && call.TailJump())) {
            return;
        }
        --running.count;
    }
}

// Rule 2: the route's own chained call is still running on this thread. A record on another
// stack than this call's cannot be judged and counts as running.
bool RouteRunning(const RunningCalls& running, const ChainRoute* route, const Entry& call)
{
    for (uint32_t i = 0; i < running.count; ++i) {
        const RunningCall& c = running.calls[i];
        if (c.route != route) {
            continue;
        }
        if (!call.SameStack(c)) {
            return true;
        }
        if (c.entry == call.entry ? call.TailJump()
                                  : *reinterpret_cast<void* const*>(c.entry) ==
                                        reinterpret_cast<void*>(&aa_chain_return)) {
            return true;
        }
    }
    return false;
}

void* Route(ChainRoute* route, void** returnSlot)
{
    const Entry call{reinterpret_cast<uintptr_t>(returnSlot), *returnSlot, ThreadStack()};
    if (reinterpret_cast<uintptr_t>(call.back) - nextBase < nextSize) {
        return route->system;  // rule 1
    }
    RunningCalls* running = ThreadCalls();
    if (running == nullptr) {
        return route->system;  // no record could be kept: rule 2 could not hold
    }
    DropLeftCalls(*running, call);
    if (RouteRunning(*running, route, call) || running->count == kMaxRunning) {
        return route->system;
    }
    running->calls[running->count++] = {route, call.entry, call.back};
    *returnSlot = reinterpret_cast<void*>(&aa_chain_return);
    return route->next;
}

// The chained call that returned with the stack at `stackAfter`: the oldest of the records at
// the top of the list whose entry lies below it (newer ones are calls made inside it that were
// left); the records from it up are dropped.
void* Leave(uintptr_t stackAfter)
{
    auto* running = static_cast<RunningCalls*>(FlsGetValue(callsSlot));
    if (running == nullptr || running->count == 0) {
        __builtin_trap();  // aa_chain_return is only ever placed with a record
    }
    uint32_t first = running->count;
    while (first > 0 && running->calls[first - 1].entry < stackAfter) {
        --first;
    }
    if (first == running->count) {
        first = running->count - 1;  // an export that moved its own return address up
    }
    void* back = running->calls[first].back;
    running->count = first;
    return back;
}

// The next DLL's file judged by its bytes, read through a read-only mapping.
NextDllKind JudgeFile(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return NextDllKind::NotDll32;
    }
    NextDllKind kind = NextDllKind::NotDll32;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.HighPart == 0) {
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping != nullptr) {
            const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
            if (view != nullptr) {
                kind = JudgeNextDll(static_cast<const uint8_t*>(view), size.LowPart);
                UnmapViewOfFile(view);
            }
            CloseHandle(mapping);
        }
    }
    CloseHandle(file);
    return kind;
}

bool InModule(HMODULE module, const void* address)
{
    HMODULE owner = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &owner) &&
           owner == module;
}

// The mapped image's size from its own header (its first page is readable).
uint32_t MappedSize(HMODULE module)
{
    aa::pe::NtHeaders headers;
    return aa::pe::ReadNtHeaders(
               {reinterpret_cast<const uint8_t*>(module), aa::pe::kMappedHeaderSize}, headers) ==
                   aa::pe::HeaderStatus::Ok
               ? headers.sizeOfImage
               : 0;
}

}  // namespace

HMODULE ChainToNextDll(HMODULE self)
{
    const DWORD length = GetModuleFileNameW(self, selfPath, kPathCapacity);
    if (length == 0 || length >= kPathCapacity ||
        !NextDllName(reinterpret_cast<const char16_t*>(selfPath),
                     reinterpret_cast<char16_t*>(nextPath), kPathCapacity) ||
        GetFileAttributesW(nextPath) == INVALID_FILE_ATTRIBUTES ||
        JudgeFile(nextPath) != NextDllKind::Usable) {
        return nullptr;
    }
    callsSlot = FlsAlloc(&FreeRunningCalls);
    if (callsSlot == FLS_OUT_OF_INDEXES) {
        return nullptr;  // no list of running calls: no chain
    }
    HMODULE next = LoadLibraryExW(nextPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const uint32_t size = next != nullptr ? MappedSize(next) : 0;
    if (next == nullptr || next == self || size == 0) {
        if (next != nullptr) {
            FreeLibrary(next);
        }
        FlsFree(callsSlot);
        callsSlot = FLS_OUT_OF_INDEXES;
        return nullptr;
    }
    nextBase = reinterpret_cast<uintptr_t>(next);
    nextSize = size;
    for (uint32_t i = 0; i < aa_proxy_export_count; ++i) {
        const ProxyExport& e = aa_proxy_exports[i];
        const LPCSTR key = e.name != nullptr ? e.name : MAKEINTRESOURCEA(e.ordinal);
        const FARPROC target = GetProcAddress(next, key);
        // An export that the next DLL forwards back to this loader's name stays as it is.
        if (target == nullptr || InModule(self, reinterpret_cast<const void*>(target))) {
            continue;
        }
        e.route->next = reinterpret_cast<void*>(target);
        e.route->system = *e.slot;
        *e.slot = e.chainEntry;
    }
    return next;
}

void UnchainAtUnload()
{
    if (callsSlot != FLS_OUT_OF_INDEXES) {
        FlsFree(callsSlot);  // frees every thread's list; no callback is left to this module
        callsSlot = FLS_OUT_OF_INDEXES;
    }
}

}  // namespace aa::loader

extern "C"
    __attribute__((used)) void* __stdcall aa_chain_enter(ChainRoute* route, void** returnSlot)
{
    const DWORD error = GetLastError();
    void* target = aa::loader::Route(route, returnSlot);
    SetLastError(error);
    return target;
}

extern "C" __attribute__((used)) void* __stdcall aa_chain_leave(uintptr_t stackAfter)
{
    const DWORD error = GetLastError();
    void* back = aa::loader::Leave(stackAfter);
    SetLastError(error);
    return back;
}
