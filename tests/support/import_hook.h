// Test support (Windows): redirects one imported function of the process's main module by
// rewriting its import-address-table slot, for the life of the hook. Statically linked code
// of the test executable calls imports through that table, so the replacement sees every
// call the code under test makes.
#pragma once

#include <windows.h>

#include <cstring>

namespace aa::test {

class ImportHook {
public:
    // dllName compares without regard to case ("KERNEL32.dll"); original() is null when the
    // main module does not import the function by that name.
    ImportHook(const char* dllName, const char* functionName, void* replacement)
    {
        slot = FindSlot(dllName, functionName);
        if (slot != nullptr) {
            saved = reinterpret_cast<void*>(*slot);
            Store(reinterpret_cast<ULONG_PTR>(replacement));
        }
    }
    ~ImportHook()
    {
        if (slot != nullptr) {
            Store(reinterpret_cast<ULONG_PTR>(saved));
        }
    }
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    void* original() const { return saved; }

private:
    static ULONG_PTR* FindSlot(const char* dllName, const char* functionName)
    {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        auto* descriptor =
            reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
        for (; descriptor->Name != 0; ++descriptor) {
            if (_stricmp(reinterpret_cast<const char*>(base + descriptor->Name), dllName) != 0) {
                continue;
            }
            const auto* names =
                reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
            auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                    continue;
                }
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), functionName) == 0) {
                    return reinterpret_cast<ULONG_PTR*>(&addresses->u1.Function);
                }
            }
        }
        return nullptr;
    }

    // Goes through the system's VirtualProtect as it was before any hook, so that hooking
    // VirtualProtect itself leaves no calls of its own in the replacement.
    void Store(ULONG_PTR value)
    {
        DWORD previous = 0;
        protect(slot, sizeof *slot, PAGE_READWRITE, &previous);
        *slot = value;
        protect(slot, sizeof *slot, previous, &previous);
    }

    decltype(&VirtualProtect) protect = &VirtualProtect;
    ULONG_PTR* slot = nullptr;
    void* saved = nullptr;
};

}  // namespace aa::test
