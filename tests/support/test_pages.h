// Test support (Windows): committed pages of the test process, filled with one byte and released
// with the object; their protection can be set and read back page by page.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace aa::test {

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
    // Sets the protection of `pageCount` pages from `page` directly (not through any log); false
    // when VirtualProtect fails.
    bool protect(uint32_t page, DWORD protection, uint32_t pageCount = 1) const
    {
        DWORD previous = 0;
        return VirtualProtect(base + page * kPageSize, pageCount * kPageSize, protection, &previous) != 0;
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
