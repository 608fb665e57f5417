// A system function's hot-patch point (five bytes of padding before a two-byte
// `mov edi, edi`), the bytes that turn it into a hook and back, and the jumps that lead from an
// exported stub to the function's final implementation. Platform-neutral: code comes as bytes.
#pragma once

#include <array>
#include <cstdint>

namespace aa {

// The padding before the function and its first five bytes, as one window read at function - 5.
inline constexpr uint32_t kHotPatchPadding = 5;
inline constexpr uint32_t kHotPatchWindow = kHotPatchPadding + 5;
using HotPatchWindow = std::array<uint8_t, kHotPatchWindow>;

// True when the window holds five bytes of padding (all 90, or all CC) and then 8B FF 55 8B EC
// (mov edi, edi; push ebp; mov ebp, esp): the only form a hook is put on.
bool IsHotPatchPoint(const HotPatchWindow& window);

// The first two bytes of the function as one little-endian word: mov edi, edi (8B FF), and the
// short jump back into the padding that replaces it (EB F9, jmp function - 5).
inline constexpr uint16_t kMovEdiEdiWord = 0xFF8B;
inline constexpr uint16_t kJumpToPaddingWord = 0xF9EB;

using PaddingBytes = std::array<uint8_t, kHotPatchPadding>;

// The five padding bytes of a hook: E9 and the offset from the padding to `entry`, the hook's
// own entry for this function. A jump, so an engine that follows jumps and moves what it finds
// moves the entry's first instruction, not ours in the padding.
PaddingBytes PaddingJumpTo(uint32_t function, uint32_t entry);

// What a hook leaves in the padding when it comes off: five one-byte NOPs, so a thread that
// stood in the padding runs on into the function.
inline constexpr PaddingBytes kPaddingFill{0x90, 0x90, 0x90, 0x90, 0x90};

// The padding changed in one atomic store: the 8-byte aligned word that holds all five padding
// bytes, and where in it they start; `fits` is false when the padding crosses such a word.
struct PaddingWord {
    bool fits;
    uint32_t address;  // 8-byte aligned
    uint32_t offset;   // of the padding's first byte in it, 0..3
};
PaddingWord PaddingWordOf(uint32_t function);

// One step from an exported stub towards the code it stands for.
struct StubStep {
    enum class Kind : uint8_t {
        Final,     // no jump: `address` is the final implementation
        Direct,    // E9 rel32 or EB rel8: `target` is where it goes
        Indirect,  // FF 25 abs32: the jump goes where the pointer at `target` points
    };
    Kind kind;
    uint32_t target;
};

// Bytes read at a stub's address for one step.
inline constexpr uint32_t kStubWindow = 12;
using StubWindow = std::array<uint8_t, kStubWindow>;

// The step the code at `address` takes: a jump (E9 rel32, EB rel8, FF 25 abs32) at its first
// byte, or the same behind a frame opened and closed at once (8B FF 55 8B EC 5D: mov edi, edi;
// push ebp; mov ebp, esp; pop ebp), the forwarding stub of kernel32 on Windows 7 and Wine. A
// function that begins with EB F9 has a hot patch on it and is final itself.
StubStep StepOfStub(const StubWindow& code, uint32_t address);

}  // namespace aa
