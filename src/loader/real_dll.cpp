#include "loader/real_dll.h"

#include "loader/proxy_exports.h"

namespace aa::loader {
namespace {

constexpr DWORD kPathCapacity = 32768;
wchar_t realPath[kPathCapacity];
wchar_t selfPath[kPathCapacity];

// The system directory, a backslash and dllName into path; false when it does not fit. Under
// WOW64 this 32-bit process's file system redirection maps that directory to the 32-bit one
// (SysWOW64), so the DLL loaded is the 32-bit system DLL.
bool SystemPath(const wchar_t* dllName, wchar_t* path, DWORD capacity)
{
    const DWORD length = GetSystemDirectoryW(path, capacity);
    if (length == 0 || length >= capacity) {
        return false;
    }
    DWORD at = length;
    if (path[at - 1] != L'\\') {
        path[at++] = L'\\';
    }
    for (const wchar_t* c = dllName; *c != 0; ++c) {
        if (at + 1 >= capacity) {
            return false;
        }
        path[at++] = *c;
    }
    path[at] = 0;
    return true;
}

}  // namespace

HMODULE ResolveRealDll(HMODULE self, const wchar_t* dllName)
{
    if (!SystemPath(dllName, realPath, kPathCapacity)) {
        return nullptr;
    }
    const DWORD selfLength = GetModuleFileNameW(self, selfPath, kPathCapacity);
    if (selfLength == 0 || selfLength >= kPathCapacity ||
        CompareStringOrdinal(selfPath, -1, realPath, -1, TRUE) == CSTR_EQUAL) {
        return nullptr;  // this build sits in the system directory itself: nothing to forward to
    }
    HMODULE real = LoadLibraryExW(realPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (real == nullptr) {
        return nullptr;
    }
    if (real == self) {
        FreeLibrary(real);  // the name resolved back to this module: never forward to itself
        return nullptr;
    }
    for (uint32_t i = 0; i < aa_proxy_export_count; ++i) {
        const ProxyExport& e = aa_proxy_exports[i];
        const LPCSTR key = e.name != nullptr ? e.name : MAKEINTRESOURCEA(e.ordinal);
        const FARPROC target = GetProcAddress(real, key);
        if (target != nullptr) {
            *e.slot = reinterpret_cast<void*>(target);
        }
    }
    return real;
}

}  // namespace aa::loader
