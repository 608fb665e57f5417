// Test support (Windows): records every VirtualProtect call that the test executable makes
// while a ProtectionLog lives, and can make the lifts to read-write-execute fail.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "import_hook.h"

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

private:
    static BOOL WINAPI Record(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous)
    {
        ProtectionLog& log = *active;
        log.recorded.push_back({reinterpret_cast<uintptr_t>(address), size, protection});
        if (log.liftsFail && protection == PAGE_EXECUTE_READWRITE) {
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
};

// Committed pages of the test process, released with the object.
class TestPages {
public:
    explicit TestPages(uint32_t pageCount, BYTE fill = 0xCC)
        : base(static_cast<BYTE*>(VirtualAlloc(nullptr, pageCount * kPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)))
    {
        if (base != nullptr) {
            std::memset(base, fill, pageCount * kPageSize);
        }
    }
    ~TestPages() { VirtualFree(base, 0, MEM_RELEASE); }
    TestPages(const TestPages&) = delete;
    TestPages& operator=(const TestPages&) = delete;

    static constexpr uint32_t kPageSize = 0x1000;
    BYTE* at(uint32_t offset) const { return base + offset; }
    uintptr_t address(uint32_t offset) const { return reinterpret_cast<uintptr_t>(base + offset); }
    // Sets one page's protection directly (not through any log).
    void protect(uint32_t page, DWORD protection) const
    {
        DWORD previous = 0;
        VirtualProtect(base + page * kPageSize, kPageSize, protection, &previous);
    }
    DWORD protection(uint32_t page) const
    {
        MEMORY_BASIC_INFORMATION info{};
        VirtualQuery(base + page * kPageSize, &info, sizeof info);
        return info.Protect;
    }

private:
    BYTE* base;
};

}  // namespace aa::test
