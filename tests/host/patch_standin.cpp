// A stand-in patcher for the test host's own checks: at load it makes the host's patches
// with values of its own, so the host's response to being patched can be tested before and
// independently of the plug-in. Its settings file (its own name, ".ini") holds one word:
// "continue" runs the entry routine after the redirect, anything else skips it.
//   - two-byte site: 90 90 at match - 7;
//   - entry routine: jump to the skip or the continue exit;
//   - both item call sites: calls to the stand-in item routine (scaled pairs);
//   - every factor multiplication except the skipped indices: kStandinScale; then the FOV
//     site: kStandinFov.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/site_patterns.h"
#include "host/standin_values.h"
#include "patterns/image_region.h"
#include "support/kept_factor_matches.h"

extern "C" {
void standin_entry_skip();
void standin_entry_continue();
void standin_scaled_item_call();
extern uint32_t standin_continuation;
extern uint32_t standin_entry_resume;
}

namespace aa::test {
namespace {

float standinScale = kStandinScale;
float standinFov = kStandinFov;

uint32_t AddressOf(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Writes size bytes at a host code address under lifted protection.
void Patch(uint32_t address, const void* bytes, size_t size)
{
    void* at = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
    DWORD old = 0;
    VirtualProtect(at, size, PAGE_EXECUTE_READWRITE, &old);
    std::memcpy(at, bytes, size);
    VirtualProtect(at, size, old, &old);
}

#pragma pack(push, 1)
// E8 rel32 (call) or E9 rel32 (jmp); rel32 counts from the end of the instruction.
struct RelativeBranch {
    uint8_t opcode;
    uint32_t rel32;
};
#pragma pack(pop)
static_assert(sizeof(RelativeBranch) == 5, "a relative branch is 5 bytes");

// Writes a relative call or jump at address to target.
void PatchBranch(uint32_t address, uint8_t opcode, void (*target)())
{
    const RelativeBranch branch{opcode, AddressOf(reinterpret_cast<const void*>(target)) -
                                            (address + sizeof(RelativeBranch))};
    Patch(address, &branch, sizeof branch);
}

void PatchAddress(uint32_t address, const float* field)
{
    const uint32_t value = AddressOf(field);
    Patch(address, &value, 4);
}

// The first word of the settings file beside module.
std::string ReadMode(HINSTANCE module)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    std::string file(path, length < MAX_PATH ? length : 0);
    const size_t dot = file.find_last_of('.');
    std::ifstream in(dot == std::string::npos ? file : file.substr(0, dot) + ".ini");
    std::string mode;
    in >> mode;
    return mode;
}

void ApplyPatches(HINSTANCE module)
{
    const auto* image = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
    const uint32_t base = AddressOf(image);
    const uint32_t end = SearchRegionEndOffset(image);
    auto first = [&](const std::string& text, uint32_t& address) {
        const std::vector<uint32_t> matches = FindAll(image, end, text);
        address = matches.empty() ? 0 : base + matches[0];
        return !matches.empty();
    };
    uint32_t at = 0;
    if (first(kTwoBytePattern, at)) {
        const uint8_t nops[2] = {0x90, 0x90};
        Patch(at - 7, nops, 2);
    }
    if (first(kEntryPattern, at)) {
        standin_entry_resume = at + 6;
        PatchBranch(at, 0xE9,
                    ReadMode(module) == "continue" ? standin_entry_continue : standin_entry_skip);
    }
    if (first(kContinuationPattern, standin_continuation)) {
        for (const char* call : {kCall1Pattern, kCall2Pattern}) {
            if (first(call, at)) {
                PatchBranch(at, 0xE8, standin_scaled_item_call);
            }
        }
    }
    if (first(kFactorPattern, at)) {
        uint32_t factor = 0;
        std::memcpy(&factor, reinterpret_cast<const void*>(static_cast<uintptr_t>(at + 3)), 4);
        const std::vector<uint32_t> fmul = FindAll(image, end, WithAddress("D8 0D", factor));
        for (uint32_t i = 0; i < fmul.size(); ++i) {
            if (!IsKeptFactorMatch(i)) {
                PatchAddress(base + fmul[i] + 2, &standinScale);
            }
        }
    }
    if (first(kFovPattern, at)) {
        PatchAddress(at + 2, &standinFov);
    }
}

}  // namespace
}  // namespace aa::test

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        aa::test::ApplyPatches(module);
    }
    return TRUE;
}
