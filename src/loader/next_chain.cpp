// How a chained call runs. At attach each export that the next DLL has gets its slot pointed
// at its chain entry (generated beside its stub: push the export's route, jump to
// aa_chain_call), and its route holds the next DLL's export and what the slot held before (the
// system DLL's export or the stand-in). A call then enters aa_chain_enter, which looks at the
// thread's slot:
//   empty: the call is the game's (or anyone's but the next DLL's): the caller's return
//          address moves into the thread's slot, aa_chain_return takes its place on the stack,
//          and the call goes on to the next DLL's export, with the caller's arguments in place;
//   set:   the thread is inside a chained call already, so the next DLL is calling back into
//          this loader (a wrapper that loaded its own name to reach the real DLL): the call
//          goes to the system DLL, untouched.
// When the next DLL's export returns into aa_chain_return, aa_chain_leave empties the slot and
// hands back the caller's return address. A chained call that never returns (the thread ends
// inside it, or an exception unwinds past it) leaves that thread's later calls going straight
// to the system DLL. Both C halves keep the thread's last error as it was.
#include "loader/next_chain.h"

#include "loader/next_dll.h"
#include "loader/proxy_exports.h"

extern "C" void aa_chain_return();

namespace aa::loader {
namespace {

constexpr DWORD kPathCapacity = 32768;
wchar_t selfPath[kPathCapacity];
wchar_t nextPath[kPathCapacity];
DWORD threadSlot = TLS_OUT_OF_INDEXES;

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
    threadSlot = TlsAlloc();
    if (threadSlot == TLS_OUT_OF_INDEXES) {
        return nullptr;  // no way to tell a call back from the next DLL: no chain
    }
    HMODULE next = LoadLibraryExW(nextPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (next == nullptr || next == self) {
        if (next != nullptr) {
            FreeLibrary(next);
        }
        TlsFree(threadSlot);
        threadSlot = TLS_OUT_OF_INDEXES;
        return nullptr;
    }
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

}  // namespace aa::loader

extern "C"
    __attribute__((used)) void* __stdcall aa_chain_enter(ChainRoute* route, void** returnAddress)
{
    using aa::loader::threadSlot;
    const DWORD error = GetLastError();
    void* target = route->system;
    if (TlsGetValue(threadSlot) == nullptr && TlsSetValue(threadSlot, *returnAddress)) {
        *returnAddress = reinterpret_cast<void*>(&aa_chain_return);
        target = route->next;
    }
    SetLastError(error);
    return target;
}

extern "C" __attribute__((used)) void* __stdcall aa_chain_leave()
{
    using aa::loader::threadSlot;
    const DWORD error = GetLastError();
    void* back = TlsGetValue(threadSlot);
    TlsSetValue(threadSlot, nullptr);
    SetLastError(error);
    return back;
}
