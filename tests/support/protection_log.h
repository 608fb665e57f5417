// Test support (Windows): records every VirtualProtect call that the test executable makes
// while a ProtectionLog lives, and can make the lifts to read-write-execute fail.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/import_hook.h"
#include "support/test_pages.h"

namespace aa::test {

struct ProtectCall {
    uintptr_t address;
    SIZE_T byteCount;
    DWORD newProtection;
    bool operator==(const ProtectCall&) const = default;
};

class ProtectionLog {
public:
    ProtectionLog() : hook("KERNEL32.dll", "VirtualProtect", reinterpret_cast<void*>(&Record))
    {
        active = this;
        original = reinterpret_cast<decltype(&VirtualProtect)>(hook.original());
    }
    ~ProtectionLog() { active = nullptr; }
    ProtectionLog(const ProtectionLog&) = delete;
    ProtectionLog& operator=(const ProtectionLog&) = delete;

    bool installed() const { return original != nullptr; }
    const std::vector<ProtectCall>& calls() const { return recorded; }
    void clear() { recorded.clear(); }
    // From now on a change to PAGE_EXECUTE_READWRITE fails without touching the pages.
    void failLifts() { liftsFail = true; }
    // From now on only the n-th change to PAGE_EXECUTE_READWRITE (counted from 1) fails.
    void failOnlyLift(int n)
    {
        failOnly = n;
        liftsSeen = 0;
    }

private:
    static BOOL WINAPI Record(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous)
    {
        ProtectionLog& log = *active;
        log.recorded.push_back({reinterpret_cast<uintptr_t>(address), size, protection});
        const bool lift = protection == PAGE_EXECUTE_READWRITE;
        if (lift && (log.liftsFail || ++log.liftsSeen == log.failOnly)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return log.original(address, size, protection, previous);
    }

    static inline ProtectionLog* active = nullptr;
    ImportHook hook;
    decltype(&VirtualProtect) original = nullptr;
    std::vector<ProtectCall> recorded;
    bool liftsFail = false;
    int failOnly = 0;   // 0: none
    int liftsSeen = 0;  // lifts since failOnlyLift
};

}  // namespace aa::test
