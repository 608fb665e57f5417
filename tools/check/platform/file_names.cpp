/*
 * Compares whole names of equal length and builds the folder test on that, as a prefix match that
 * must end at a separator.
 */
#include "tools/check/platform/file_names.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <climits>

#include "text/ascii_case.h"

namespace aa::check {

bool SameFileName(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
#ifdef _WIN32
    if (a.size() > INT_MAX) {
        return false;
    }
    // Two empty views are equal without a call, since their data() may be null.
    return a.empty() || CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                             static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
#else
    return EqualIgnoringAsciiCase(a.data(), b.data(), a.size());
#endif
}

bool IsInFolder(std::wstring_view path, std::wstring_view folder)
{
    // Without this, "C:\Games\" would need a second separator after it in the path.
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.remove_suffix(1);
    }
    if (folder.empty() || path.size() < folder.size() ||
        !SameFileName(path.substr(0, folder.size()), folder)) {
        return false;
    }
    return path.size() == folder.size() || path[folder.size()] == L'\\' ||
           path[folder.size()] == L'/';
}

}  // namespace aa::check
