// The start-up call hooks beside other hooking engines in the same process. The engines here
// are small ones written for this test, each after one way such libraries hook a function:
//  - one copies the function's first five bytes (whole instructions, relative jumps re-aimed)
//    into a trampoline and writes a jump over them; a stricter form of it refuses a function
//    that begins with a jump;
//  - one follows the jumps it finds at the function to their end and does the same there;
//  - one patches the hot-patch padding (E9 there, EB F9 over mov edi, edi); one form of it
//    chains onto a hot patch that is already there, the other takes only an untouched one.
// Each is installed before and after ours: every hook works or is refused with nothing written,
// nothing crashes, and our unhook cuts nothing off.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "startup/hot_patch_point.h"
#include "startup/search_budget.h"
#include "startup/startup_call_hooks.h"

extern "C" {
void peerFixtures();
extern volatile uint32_t peerFixtureRuns;
}

namespace aa {
namespace {

constexpr uint32_t kFixtureStride = 64;

std::atomic<uint32_t> ourHandlerRuns{0};

void CountingHandler(uint32_t)
{
    ++ourHandlerRuns;
}

uint32_t Read32(const uint8_t* p)
{
    uint32_t value = 0;
    std::memcpy(&value, p, 4);
    return value;
}

void Write32(uint8_t* p, uint32_t value)
{
    std::memcpy(p, &value, 4);
}

// Writes `bytes` at `address` under a lifted protection, as an engine does.
void Patch(uint32_t address, const uint8_t* bytes, uint32_t count)
{
    DWORD old = 0;
    auto* at = reinterpret_cast<uint8_t*>(uintptr_t{address});
    VirtualProtect(at, count, PAGE_EXECUTE_READWRITE, &old);
    std::memcpy(at, bytes, count);
    VirtualProtect(at, count, old, &old);
    FlushInstructionCache(GetCurrentProcess(), at, count);
}

void PatchJump(uint32_t at, uint32_t target)
{
    uint8_t jump[5] = {0xE9};
    Write32(jump + 1, target - (at + 5));
    Patch(at, jump, 5);
}

// A hooking engine. Its detour counts the calls and goes on into its trampoline.
class Engine {
public:
    enum class Kind { kCopyFive, kFollowJumps, kPadding };
    struct Options {
        Kind kind;
        bool refusesLeadingJump;  // kCopyFive
        bool chains;              // kPadding
    };

    explicit Engine(Options options) : options_(options)
    {
        block_ = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
        // lock inc dword ptr [counter]; jmp dword ptr [trampoline pointer]
        const uint8_t detour[] = {0xF0, 0xFF, 0x05, 0, 0, 0, 0, 0xFF, 0x25, 0, 0, 0, 0};
        std::memcpy(block_, detour, sizeof detour);
        Write32(block_ + 3, Address(block_ + kCounter));
        Write32(block_ + 9, Address(block_ + kTrampolinePointer));
    }
    ~Engine() { VirtualFree(block_, 0, MEM_RELEASE); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    uint32_t Calls() const { return *reinterpret_cast<volatile uint32_t*>(block_ + kCounter); }

    // Hooks the function; false, with nothing written, where this engine cannot.
    bool Hook(uint32_t function)
    {
        switch (options_.kind) {
            case Kind::kCopyFive:
                return MoveAndJump(function);
            case Kind::kFollowJumps: {
                uint32_t at = function;
                for (int hop = 0; hop < 4; ++hop) {
                    const uint8_t* code = Code(at);
                    if (code[0] == 0xEB) {
                        at += 2 + static_cast<uint32_t>(int32_t{static_cast<int8_t>(code[1])});
                    } else if (code[0] == 0xE9) {
                        at += 5 + Read32(code + 1);
                    } else {
                        break;
                    }
                }
                return MoveAndJump(at);
            }
            case Kind::kPadding:
                return PatchPadding(function);
        }
        return false;
    }

private:
    static constexpr uint32_t kTrampolinePointer = 16;
    static constexpr uint32_t kCounter = 20;
    static constexpr uint32_t kTrampoline = 32;

    static uint32_t Address(const void* p)
    {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    }
    static const uint8_t* Code(uint32_t at)
    {
        return reinterpret_cast<const uint8_t*>(uintptr_t{at});
    }

    // Moves whole instructions from `at` into the trampoline until five bytes are covered,
    // re-aiming relative jumps and calls, then writes the jump to the detour over them.
    bool MoveAndJump(uint32_t at)
    {
        if (options_.refusesLeadingJump && (Code(at)[0] == 0xEB || Code(at)[0] == 0xE9)) {
            return false;
        }
        uint8_t* out = block_ + kTrampoline;
        uint32_t taken = 0;
        while (taken < 5) {
            const uint8_t* in = Code(at + taken);
            const uint32_t here = Address(out);
            if (in[0] == 0x55 || in[0] == 0x90) {  // push ebp; nop
                *out++ = in[0];
                taken += 1;
            } else if (in[0] == 0x8B && in[1] >= 0xC0) {  // mov r32, r32
                *out++ = in[0];
                *out++ = in[1];
                taken += 2;
            } else if (in[0] == 0xEB || in[0] == 0xE9 || in[0] == 0xE8) {
                const uint32_t length = in[0] == 0xEB ? 2 : 5;
                const uint32_t target =
                    at + taken + length +
                    (in[0] == 0xEB ? static_cast<uint32_t>(int32_t{static_cast<int8_t>(in[1])})
                                   : Read32(in + 1));
                *out = in[0] == 0xE8 ? 0xE8 : 0xE9;
                Write32(out + 1, target - (here + 5));
                out += 5;
                taken += length;
            } else {
                return false;  // an instruction this engine does not know
            }
        }
        *out = 0xE9;
        Write32(out + 1, at + taken - (Address(out) + 5));
        Write32(block_ + kTrampolinePointer, Address(block_ + kTrampoline));
        PatchJump(at, Address(block_));
        return true;
    }

    bool PatchPadding(uint32_t function)
    {
        const uint8_t* code = Code(function);
        const uint8_t* padding = code - 5;
        uint32_t trampoline = 0;
        if (code[0] == 0x8B && code[1] == 0xFF) {
            for (int i = 0; i < 5; ++i) {
                if (padding[i] != padding[0] || (padding[0] != 0x90 && padding[0] != 0xCC)) {
                    return false;
                }
            }
            trampoline = function + 2;
        } else if (options_.chains && code[0] == 0xEB && code[1] == 0xF9 && padding[0] == 0xE9) {
            trampoline = function + Read32(padding + 1);  // where the padding's jump went
        } else {
            return false;
        }
        Write32(block_ + kTrampolinePointer, trampoline);
        PatchJump(function - 5, Address(block_));
        const uint8_t shortJump[] = {0xEB, 0xF9};
        if (code[0] != 0xEB) {
            Patch(function, shortJump, 2);
        }
        return true;
    }

    Options options_;
    uint8_t* block_ = nullptr;
};

// The padding and the function's first five bytes.
std::string Bytes(uint32_t function)
{
    std::string text;
    char byte[4];
    for (uint32_t i = 0; i < 10; ++i) {
        std::snprintf(byte, sizeof byte, "%02X ",
                      reinterpret_cast<const uint8_t*>(uintptr_t{function - 5})[i]);
        text += byte;
    }
    return text;
}

TEST(StartupCallHooksBesideOtherEngines, EveryHookWorksOrIsRefusedAndTheUnhookCutsNothingOff)
{
    using Kind = Engine::Kind;
    struct Case {
        const char* name;
        Engine::Options engine;
        bool refusedWhileOursIsOn;
    };
    const Case cases[] = {
        {"copies the first five bytes", {Kind::kCopyFive, false, false}, false},
        {"copies the first five bytes, refuses a leading jump",
         {Kind::kCopyFive, true, false},
         true},
        {"follows the jumps and moves what it finds", {Kind::kFollowJumps, false, false}, false},
        {"patches the padding, chains onto a hot patch", {Kind::kPadding, false, true}, false},
        {"patches only an untouched padding", {Kind::kPadding, false, false}, true},
    };
    uint32_t fixture = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&peerFixtures));
    for (const Case& c : cases) {
        for (const bool oursFirst : {false, true}) {
            const std::string name =
                std::string(c.name) + (oursFirst ? ", installed after ours" : ", before ours");
            const uint32_t function = fixture;
            fixture += kFixtureStride;
            Engine engine(c.engine);
            bool ours = false;
            bool theirs = false;
            if (oursFirst) {
                ours = HookStartupFunction(function, &CountingHandler);
                const std::string before = Bytes(function);
                theirs = engine.Hook(function);
                if (!theirs) {
                    EXPECT_EQ(Bytes(function), before) << name << ": refused with nothing written";
                }
            } else {
                theirs = engine.Hook(function);
                const std::string before = Bytes(function);
                ours = HookStartupFunction(function, &CountingHandler);
                if (!ours) {
                    EXPECT_EQ(Bytes(function), before) << name << ": ours refused, nothing written";
                }
            }
            SearchBudget gate(aa_hostCalls.gate);
            gate.Open(HostCallClock());
            gate.HoldOpen(HostCallClock());
            EXPECT_EQ(ours, oursFirst) << name << ": ours hooked";
            EXPECT_EQ(theirs, !(oursFirst && c.refusedWhileOursIsOn)) << name << ": theirs hooked";

            // One call from the host: each hook that went on sees it once.
            const auto call = reinterpret_cast<uint32_t (*)()>(uintptr_t{function});
            struct Counts {
                uint32_t function, theirs, ours;
            };
            const auto now = [&] {
                return Counts{peerFixtureRuns, engine.Calls(), ourHandlerRuns};
            };
            Counts before = now();
            EXPECT_EQ(call(), 0x600D600Du) << name;
            Counts after = now();
            EXPECT_EQ(after.function - before.function, 1u) << name << ": the function ran";
            EXPECT_EQ(after.theirs - before.theirs, theirs ? 1u : 0u) << name << ": their detour";
            EXPECT_EQ(after.ours - before.ours, ours ? 1u : 0u) << name << ": our handler";

            // Ours off: kept in place (handler off) where theirs was built on it.
            EXPECT_EQ(UnhookStartupCalls(), ours && theirs ? 1u : 0u) << name << ": kept";
            if (!theirs) {
                EXPECT_TRUE(engine.Hook(function)) << name << ": theirs once ours is off";
                theirs = true;
            }
            before = now();
            EXPECT_EQ(call(), 0x600D600Du) << name;
            after = now();
            EXPECT_EQ(after.function - before.function, 1u) << name << ": after ours came off";
            EXPECT_EQ(after.theirs - before.theirs, 1u) << name << ": theirs after ours came off";
            EXPECT_EQ(after.ours - before.ours, 0u) << name << ": our handler is off";
        }
    }
}

}  // namespace
}  // namespace aa
