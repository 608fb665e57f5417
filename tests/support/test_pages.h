// Test support (Windows): committed pages of the test process, filled with one byte and released
// with the object; their protection can be set and read back page by page.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace aa::test {

class TestPages {
public:
    // With `below` non-zero the pages lie below that address (the lowest free 64 KiB boundary
    // from 0x10000 on), else where the system chooses. at(0) is null when there is no room.
    explicit TestPages(uint32_t pageCount, BYTE fill = 0xCC, uintptr_t below = 0)
        : base(Allocate(pageCount * kPageSize, below))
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
        return VirtualProtect(base + page * kPageSize, pageCount * kPageSize, protection,
                              &previous) != 0;
    }
    DWORD protection(uint32_t page) const
    {
        MEMORY_BASIC_INFORMATION info{};
        VirtualQuery(base + page * kPageSize, &info, sizeof info);
        return info.Protect;
    }

private:
    static BYTE* Allocate(uint32_t size, uintptr_t below)
    {
        for (uintptr_t at = 0x10000; below != 0 && at + size <= below; at += 0x10000) {
            if (void* memory = VirtualAlloc(reinterpret_cast<void*>(at), size,
                                            MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {
                return static_cast<BYTE*>(memory);
            }
        }
        return below != 0 ? nullptr
                          : static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE,
                                                            PAGE_READWRITE));
    }

    BYTE* base;
};

}  // namespace aa::test
