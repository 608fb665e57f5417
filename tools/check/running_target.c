/* A process for the --running look's own tests that is hard to read from outside: it loads
   anyaspect.asi from its folder, as a plug-in loader would, then makes the plug-in's module
   hard to read, prints held=1 and stays until its standard input ends.
     running_target huge-size       the loader data declares the module's SizeOfImage as
                                    0x7F000000 (the process can write its own loader data)
     running_target guard-resource  every page of the module's resource directory becomes a
                                    guard page, as a protector's or a debugger's can
   It prints module=0x<base>. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The start of a 32-bit loader data entry, as the process's loader keeps it. */
struct LoaderEntry {
    LIST_ENTRY inLoadOrder;
    LIST_ENTRY inMemoryOrder;
    LIST_ENTRY inInitializationOrder;
    void* dllBase;
    void* entryPoint;
    ULONG sizeOfImage;
};

static int DeclareHugeSize(HMODULE module)
{
    const uint8_t* peb;
    __asm__("movl %%fs:0x30, %0" : "=r"(peb)); /* the thread's TEB holds the PEB there */
    const uint8_t* ldr = *(const uint8_t* const*)(peb + 0x0C);
    LIST_ENTRY* head = (LIST_ENTRY*)(ldr + 0x0C);
    for (LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
        struct LoaderEntry* entry = (struct LoaderEntry*)link;
        if (entry->dllBase == (void*)module) {
            entry->sizeOfImage = 0x7F000000;
            return 1;
        }
    }
    return 0;
}

static int GuardResource(HMODULE module)
{
    const uint8_t* base = (const uint8_t*)module;
    const IMAGE_NT_HEADERS32* nt =
        (const IMAGE_NT_HEADERS32*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY resources =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    DWORD old = 0;
    return resources.Size != 0 && VirtualProtect((void*)(base + resources.VirtualAddress),
                                                 resources.Size, PAGE_READONLY | PAGE_GUARD, &old);
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    const HMODULE module = LoadLibraryA("anyaspect.asi");
    if (module == NULL) {
        printf("error=the plug-in does not load (error %lu)\n", GetLastError());
        return 1;
    }
    int done = 0;
    if (strcmp(mode, "huge-size") == 0) {
        done = DeclareHugeSize(module);
    } else if (strcmp(mode, "guard-resource") == 0) {
        done = GuardResource(module);
    }
    if (!done) {
        printf("error=mode \"%s\" could not be set up\n", mode);
        return 1;
    }
    printf("module=0x%08X\nheld=1\n", (unsigned)(uintptr_t)module);
    fflush(stdout);
    char byte;
    DWORD read = 0;
    ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, NULL);
    return 0;
}
