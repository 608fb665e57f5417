// Test support (Windows): records every VirtualProtect call that the test executable makes
// while a ProtectionLog lives, can make the lifts to read-write-execute fail, and can play
// another thread that changes a page's protection right after a lift.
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

    // From now on the next `count` lifts whose range starts in the page holding `address` take,
    // and then that page at once gets `protection` (0: the protection the lift replaced), as
    // another thread's protection change landing right behind the lift would.
    void changeAfterLifts(uintptr_t address, int count, DWORD protection = 0)
    {
        changedPage = address & ~uintptr_t{TestPages::kPageSize - 1};
        changesLeft = count;
        changeTo = protection;
    }
    int changesLeftOver() const { return changesLeft; }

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
        const BOOL done = log.original(address, size, protection, previous);
        const auto page =
            reinterpret_cast<uintptr_t>(address) & ~uintptr_t{TestPages::kPageSize - 1};
        if (done && lift && log.changesLeft > 0 && page == log.changedPage) {
            --log.changesLeft;
            DWORD scratch = 0;
            log.original(address, size, log.changeTo != 0 ? log.changeTo : *previous, &scratch);
        }
        return done;
    }

    static inline ProtectionLog* active = nullptr;
    ImportHook hook;
    decltype(&VirtualProtect) original = nullptr;
    std::vector<ProtectCall> recorded;
    bool liftsFail = false;
    int failOnly = 0;   // 0: none
    int liftsSeen = 0;  // lifts since failOnlyLift
    uintptr_t changedPage = 0;
    int changesLeft = 0;
    DWORD changeTo = 0;
};

}  // namespace aa::test
