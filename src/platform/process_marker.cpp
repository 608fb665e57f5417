#include "platform/process_marker.h"

#include <windows.h>

#include <cstdio>

namespace aa {

bool ClaimProcessMarker()
{
    char name[64];
    std::snprintf(name, sizeof name, "Local\\AnyAspect.ActiveCopy.%lu", GetCurrentProcessId());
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
