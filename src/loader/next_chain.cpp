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
// A chained call is recorded in the thread's list of running calls (running_calls.h: tied to
// the stack, so that the record of a call left by longjmp or an exception is dropped at a
// later call that shows it over), and its return address is swapped for aa_chain_return, where
// aa_chain_leave takes the record off again and hands the caller's return address back. The
// swap stays because only the return shows a chained call over: a second call from the same
// frame after the first returned looks exactly like a tail jump from inside the first. The
// list lives in fiber-local storage (a fiber has its own stack), allocated at a thread's first
// chained call and freed when the thread ends. Both C halves keep the thread's last error as
// it was.
#include "loader/next_chain.h"

#include "loader/next_dll.h"
#include "loader/proxy_exports.h"
#include "loader/running_calls.h"
#include "pe/pe_image.h"

#include <new>
#include <type_traits>

extern "C" void aa_chain_return();

namespace aa::loader {
namespace {

constexpr DWORD kPathCapacity = 32768;
wchar_t selfPath[kPathCapacity];
wchar_t nextPath[kPathCapacity];
DWORD callsSlot = FLS_OUT_OF_INDEXES;
uintptr_t nextBase = 0;  // the next DLL's image, as mapped at its load
uintptr_t nextSize = 0;

static_assert(std::is_trivially_destructible_v<RunningCalls>, "freed without destruction");

RunningCalls* NewRunningCalls()
{
    void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(RunningCalls));
    return memory != nullptr ? new (memory) RunningCalls() : nullptr;
}

void WINAPI FreeRunningCalls(void* calls)
{
    if (calls != nullptr) {
        HeapFree(GetProcessHeap(), 0, calls);  // nothing to destroy: trivially destructible
    }
}

// The thread's list, made at its first chained call; null when it cannot be made.
RunningCalls* ThreadCalls()
{
    auto* calls = static_cast<RunningCalls*>(FlsGetValue(callsSlot));
    if (calls == nullptr) {
        calls = NewRunningCalls();
        if (calls != nullptr && !FlsSetValue(callsSlot, calls)) {
            FreeRunningCalls(calls);
            calls = nullptr;
        }
    }
    return calls;
}

// The thread's stack as its TIB gives it.
StackSpan ThreadStack()
{
    uintptr_t limit = 0, base = 0;
    __asm__("movl %%fs:8, %0" : "=r"(limit));  // NT_TIB.StackLimit
    __asm__("movl %%fs:4, %0" : "=r"(base));   // NT_TIB.StackBase
    return {limit, base};
}

uintptr_t ReturnThunk()
{
    return reinterpret_cast<uintptr_t>(&aa_chain_return);
}

void* Route(ChainRoute* route, void** returnSlot)
{
    CallEntry call;
    call.entry = reinterpret_cast<uintptr_t>(returnSlot);
    call.back = reinterpret_cast<uintptr_t>(*returnSlot);
    if (call.back - nextBase < nextSize) {
        return route->system;  // rule 1
    }
    RunningCalls* running = ThreadCalls();
    call.stack = ThreadStack();
    if (running == nullptr || !running->Enter(route, call, ReturnThunk())) {
        return route->system;  // rule 2 (or no record could be kept, so rule 2 could not hold)
    }
    *returnSlot = reinterpret_cast<void*>(&aa_chain_return);
    return route->next;
}

void* Leave(uintptr_t stackAfter)
{
    auto* running = static_cast<RunningCalls*>(FlsGetValue(callsSlot));
    const uintptr_t back = running != nullptr ? running->Leave(stackAfter) : 0;
    if (back == 0) {
        __builtin_trap();  // aa_chain_return is only ever placed with a record
    }
    return reinterpret_cast<void*>(back);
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
