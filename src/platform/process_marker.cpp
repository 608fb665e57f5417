#include "platform/process_marker.h"

#include <windows.h>

namespace aa {
namespace {

constexpr char kMarkerPrefix[] = "Local\\AnyAspect.ActiveCopy.";

// The prefix and the process id in decimal, without leading zeros, NUL-terminated (the C
// library's formatting is left out of the plug-in).
void MarkerName(DWORD processId, char (&name)[sizeof kMarkerPrefix + 10])
{
    char digits[10];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + processId % 10);
        processId /= 10;
    } while (processId != 0);
    size_t at = 0;
    for (const char c : kMarkerPrefix) {
        if (c != '\0') name[at++] = c;
    }
    while (count != 0) name[at++] = digits[--count];
    name[at] = '\0';
}

}  // namespace

bool ClaimProcessMarker()
{
    char name[sizeof kMarkerPrefix + 10];
    MarkerName(GetCurrentProcessId(), name);
    HANDLE marker = CreateMutexA(nullptr, FALSE, name);
    if (marker == nullptr) {
        return true;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(marker);  // only this copy's own handle; the first copy keeps its marker
        return false;
    }
    return true;  // the handle stays open until the process ends
}

}  // namespace aa
