#include "loader/plugin_loader.h"

#include <windows.h>

#include "loader/plugin_identity.h"
#include "loader/plugin_names.h"

namespace aa::loader {
namespace {

constexpr DWORD kPathCapacity = 32768;
wchar_t folder[kPathCapacity];
wchar_t path[kPathCapacity];

const char16_t* Units(const wchar_t* text)
{
    return reinterpret_cast<const char16_t*>(text);
}

// Writes text into buffer (kPathCapacity units) from index at; the new length, or 0 when it
// does not fit.
DWORD Append(wchar_t* buffer, DWORD at, const wchar_t* text)
{
    for (; *text != 0; ++text) {
        if (at + 1 >= kPathCapacity) {
            return 0;
        }
        buffer[at++] = *text;
    }
    buffer[at] = 0;
    return at;
}

// path = directory followed by name; false when it does not fit.
bool Join(const wchar_t* directory, const wchar_t* name)
{
    const DWORD length = Append(path, 0, directory);
    return length != 0 && Append(path, length, name) != 0;
}

// The plug-in name in `directory` (ending in a backslash) that sorts first after `after`
// (nothing: L""), into next; false when there is none.
bool NextPlugin(const wchar_t* directory, const wchar_t* after, wchar_t* next)
{
    if (!Join(directory, L"*.asi")) {
        return false;
    }
    WIN32_FIND_DATAW found;
    // FindExInfoStandard: FindExInfoBasic is refused before Windows 7.
    HANDLE search =
        FindFirstFileExW(path, FindExInfoStandard, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool any = false;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            !IsPluginName(Units(found.cFileName)) ||
            ComparePluginNames(Units(found.cFileName), Units(after)) <= 0 ||
            (any && ComparePluginNames(Units(found.cFileName), Units(next)) >= 0)) {
            continue;
        }
        lstrcpyW(next, found.cFileName);
        any = true;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return any;
}

// Loads the plug-ins of `folder` (ending in a backslash) in name order.
int LoadFolder()
{
    static wchar_t previous[MAX_PATH];
    static wchar_t next[MAX_PATH];
    previous[0] = 0;
    int loaded = 0;
    while (NextPlugin(folder, previous, next)) {
        lstrcpyW(previous, next);
        // With the altered search path a plug-in's own DLLs are found beside it, in scripts\.
        if (GetModuleHandleW(next) == nullptr && Join(folder, next) &&
            LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) != nullptr) {
            ++loaded;
        }
    }
    return loaded;
}

}  // namespace

int LoadPlugins()
{
    const DWORD length = GetModuleFileNameW(nullptr, folder, kPathCapacity);
    if (length == 0 || length >= kPathCapacity) {
        return 0;
    }
    DWORD base = length;
    while (base > 0 && folder[base - 1] != L'\\' && folder[base - 1] != L'/') {
        --base;
    }
    if (base == 0) {
        return 0;
    }
    folder[base] = 0;
    int loaded = LoadFolder();
    for (const wchar_t* sub : kPluginSubfoldersWide) {
        if (Append(folder, base, sub) != 0) {
            loaded += LoadFolder();
        }
        folder[base] = 0;
    }
    return loaded;
}

}  // namespace aa::loader
