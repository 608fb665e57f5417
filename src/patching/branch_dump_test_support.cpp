// Writes calls and jumps with MakeCall/MakeJump into a buffer and dumps it for a disassembler:
//   branch_dump <out.bin> <out.expected>
// out.expected: the buffer's address ("vma <hex>"), then one line "<site> <call|jmp> <target>"
// per written branch, all in hexadecimal, as a disassembler should read them back.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "patching/branch.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: branch_dump <out.bin> <out.expected>\n");
        return 2;
    }
    constexpr uint32_t kSize = 0x40;
    auto* buffer = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READ));
    if (buffer == nullptr) {
        return 1;
    }
    const auto base = reinterpret_cast<uintptr_t>(buffer);
    {
        DWORD previous = 0;
        VirtualProtect(buffer, kSize, PAGE_READWRITE, &previous);
        for (uint32_t i = 0; i < kSize; ++i) {
            buffer[i] = 0x90;  // nop
        }
        VirtualProtect(buffer, kSize, PAGE_EXECUTE_READ, &previous);
    }
    struct Branch {
        uint32_t site;
        bool call;
        uintptr_t destination;
    };
    const Branch branches[] = {
        {0x00, false, base + 0x100}, {0x05, true, base - 0x800}, {0x0A, true, 0x00000010},
        {0x0F, false, 0xFFFFFF00},   {0x14, true, base + 0x14},  {0x19, false, base + 0x19 + 5},
    };
    std::FILE* expected = std::fopen(argv[2], "w");
    if (expected == nullptr) {
        return 1;
    }
    std::fprintf(expected, "vma %08x\n", static_cast<unsigned>(base));
    for (const Branch& branch : branches) {
        const uintptr_t site = base + branch.site;
        if (branch.call) {
            aa::MakeCall(site, branch.destination, true);
        } else {
            aa::MakeJump(site, branch.destination, true);
        }
        std::fprintf(expected, "%08x %s %08x\n", static_cast<unsigned>(site),
                     branch.call ? "call" : "jmp", static_cast<unsigned>(branch.destination));
    }
    std::fclose(expected);
    std::FILE* dump = std::fopen(argv[1], "wb");
    if (dump == nullptr || std::fwrite(buffer, 1, kSize, dump) != kSize) {
        return 1;
    }
    std::fclose(dump);
    return 0;
}
