// The start-up call hooks in a real process under Wine: this test executable is the host image
// (the process's main module), so its own calls are the host's calls.
#include "startup/startup_call_hooks.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "startup/hot_patch_point.h"
#include "startup/register_record_test_support.h"
#include "startup/search_budget.h"

extern "C" {
void HotPatchedFunction();
void HotPatchedAcrossWords();
void CallReturnedHere();
extern volatile uint32_t resumedCallResult;
void CallHotPatchedWithSeeds(const Registers* seeds, uint32_t* espAtCall);
extern Registers hotPatchedSeen;
extern volatile uint32_t hotPatchedRuns;
}

namespace aa {
namespace {

std::atomic<uint32_t> handlerRuns{0};
std::atomic<DWORD> probeThread{0};
std::atomic<uint32_t> handlerSawDirectionFlag{0};
std::atomic<uint32_t> handlerSawMisalignedStack{0};

void CountingHandler(uint32_t)
{
    alignas(16) volatile uint8_t probe[16] = {};
    handlerSawMisalignedStack += (reinterpret_cast<uintptr_t>(probe) & 15) != 0;
    handlerSawDirectionFlag += (__builtin_ia32_readeflags_u32() & 0x400) != 0;
    ++handlerRuns;
}

std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    char byte[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, "%02X ", bytes[i]);
        text += byte;
    }
    return text;
}

// The seven bytes a hook writes: the padding and the first two of the function.
std::string HookBytes(uintptr_t function)
{
    return Hex(reinterpret_cast<const uint8_t*>(function - kHotPatchPadding), kHotPatchPadding + 2);
}

uintptr_t Fixture()
{
    return reinterpret_cast<uintptr_t>(&HotPatchedFunction);
}

// Every hooked call of the host runs the handler until the hooks come off (which closes it).
void OpenGate()
{
    SearchBudget gate(aa_hostCalls.gate);
    gate.Open(HostCallClock());
    gate.HoldOpen(HostCallClock());
}

// Opens the gate, and takes the hooks off at the end of a test, whatever it asserted.
struct Unhooked {
    Unhooked() { OpenGate(); }
    ~Unhooked() { UnhookStartupCalls(); }
};

// A caller outside every image: `call ecx; ret` in a page of its own.
class OutsideCaller {
public:
    OutsideCaller()
    {
        page = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
        if (page != nullptr) {
            const uint8_t code[] = {0xFF, 0xD1, 0xC3};
            std::memcpy(page, code, sizeof code);
        }
    }
    ~OutsideCaller()
    {
        if (page != nullptr) VirtualFree(page, 0, MEM_RELEASE);
    }
    OutsideCaller(const OutsideCaller&) = delete;
    OutsideCaller& operator=(const OutsideCaller&) = delete;
    bool Ready() const { return page != nullptr; }
    // Calls the function (no arguments; it may change eax, ecx and edx) from the page.
    void Call(uintptr_t function) const
    {
        reinterpret_cast<void(__fastcall*)(uintptr_t)>(page)(function);
    }

private:
    uint8_t* page = nullptr;
};

TEST(StartupCallHooks, TheThunkKeepsEveryRegisterFlagAndTheStackForTheFunction)
{
    const Unhooked unhook;
    const std::string before = HookBytes(Fixture());
    ASSERT_EQ(before, "CC CC CC CC CC 8B FF ");
    ASSERT_TRUE(HookStartupFunction(Fixture(), &CountingHandler));
    const std::string hooked = HookBytes(Fixture());
    EXPECT_EQ(hooked.substr(0, 3), "E9 ") << hooked;
    EXPECT_EQ(hooked.substr(15), "EB F9 ") << hooked;
    EXPECT_FALSE(HookStartupFunction(Fixture(), &CountingHandler)) << "hooked twice";

    // Every arithmetic flag and DF set, then all clear.
    for (const uint32_t flags : {0x0CD7u, 0x0002u}) {
        const Registers seeds{0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555,
                              0x66666666, 0x77777777, flags,      0};
        const uint32_t runs = hotPatchedRuns;
        const uint32_t handled = handlerRuns;
        uint32_t espAtCall = 0;
        CallHotPatchedWithSeeds(&seeds, &espAtCall);
        const Registers& seen = hotPatchedSeen;
        struct Field {
            const char* name;
            uint32_t expected, actual;
        };
        const Field fields[] = {
            {"eax", seeds.eax, seen.eax},
            {"ebx", seeds.ebx, seen.ebx},
            {"ecx", seeds.ecx, seen.ecx},
            {"edx", seeds.edx, seen.edx},
            {"esi", seeds.esi, seen.esi},
            {"edi", seeds.edi, seen.edi},
            {"ebp", seeds.ebp, seen.ebp},
            {"eflags (CF PF AF ZF SF DF OF)", seeds.flags & kStatusFlags,
             seen.flags & kStatusFlags},
            {"esp (the return address on top)", espAtCall - 4, seen.esp},
        };
        for (const Field& f : fields) {
            EXPECT_EQ(f.actual, f.expected)
                << "flags seed 0x" << std::hex << flags << ", " << f.name << ": expected 0x"
                << f.expected << ", function saw 0x" << f.actual;
        }
        EXPECT_EQ(hotPatchedRuns, runs + 1);
        EXPECT_EQ(handlerRuns, handled + 1) << "a call from the host image runs the handler";
    }
    EXPECT_EQ(handlerSawDirectionFlag.load(), 0u) << "the handler runs with DF clear";
    EXPECT_EQ(handlerSawMisalignedStack.load(), 0u) << "on a 16-byte aligned stack";

    UnhookStartupCalls();
    EXPECT_EQ(HookBytes(Fixture()), "90 90 90 90 90 8B FF ") << "90 fill and mov edi, edi back";
    const uint32_t handled = handlerRuns;
    const Registers seeds{1, 2, 3, 4, 5, 6, 7, 0x2, 0};
    uint32_t espAtCall = 0;
    CallHotPatchedWithSeeds(&seeds, &espAtCall);
    EXPECT_EQ(handlerRuns, handled) << "unhooked";
    EXPECT_TRUE(HookStartupFunction(Fixture(), &CountingHandler)) << "hooked again";
    OpenGate();
    CallHotPatchedWithSeeds(&seeds, &espAtCall);
    EXPECT_EQ(handlerRuns, handled + 1) << "hooked again";
}

TEST(StartupCallHooks, ACallFromOutsideTheHostImageGoesStraightToTheFunction)
{
    const Unhooked unhook;
    const OutsideCaller outside;
    ASSERT_TRUE(outside.Ready());
    ASSERT_TRUE(HookStartupFunction(Fixture(), &CountingHandler));
    const uint32_t runs = hotPatchedRuns;
    const uint32_t handled = handlerRuns;
    outside.Call(Fixture());
    EXPECT_EQ(hotPatchedRuns, runs + 1);
    EXPECT_EQ(handlerRuns, handled);
}

TEST(StartupCallHooks, AFunctionWithoutTheHotPatchPointIsLeftAlone)
{
    const Unhooked unhook;
    // Two bytes in, the function's "padding" ends in 8B FF and its start is push ebp.
    const uintptr_t inside = Fixture() + 2;
    const std::string before = HookBytes(inside);
    EXPECT_FALSE(HookStartupFunction(inside, &CountingHandler));
    EXPECT_EQ(HookBytes(inside), before);
    EXPECT_FALSE(HookStartupFunction(0, &CountingHandler));
}

// Wine 8's kernel32 and kernelbase, as this process has them: which start-up functions take a
// hook, and each hooked one still gives its result while the host's calls run the handler.
TEST(StartupCallHooks, TheRealStartupCallsUnderWine)
{
    const Unhooked unhook;
    struct Saved {
        const char* name;
        uintptr_t function;
        std::string bytes;
    };
    std::vector<Saved> saved;
    for (const char* name = kStartupCallNames; *name != '\0'; name = NextStartupCallName(name)) {
        const uintptr_t function = StartupCallImplementation(name);
        ASSERT_NE(function, 0u) << name;
        saved.push_back({name, function, HookBytes(function)});
    }
    const uint32_t hooked = HookStartupCalls(&CountingHandler);
    std::string names;
    for (const Saved& s : saved) {
        const bool isHooked = HookBytes(s.function).substr(15) == "EB F9 ";
        if (isHooked) names += std::string(" ") + s.name;
        if (!isHooked) {
            EXPECT_EQ(HookBytes(s.function), s.bytes) << s.name << " left alone";
        }
    }
    std::printf("[ figure ] hooked under this Wine (%u):%s\n", hooked, names.c_str());
    // The C runtime's first start-up call and its last before WinMain, at least.
    for (const char* needed : {"GetSystemTimeAsFileTime", "GetTickCount", "QueryPerformanceCounter",
                               "GetModuleHandleA"}) {
        EXPECT_NE((names + " ").find(std::string(" ") + needed + " "), std::string::npos)
            << needed << " not hooked; hooked:" << names;
    }

    // Each call from here runs the handler once if its function is hooked, and the function
    // still gives its result.
    const auto base = reinterpret_cast<HMODULE>(GetModuleHandleW(nullptr));
    uint32_t handled = handlerRuns;
    EXPECT_EQ(GetModuleHandleA(nullptr), base);
    EXPECT_EQ(handlerRuns, handled + 1) << "GetModuleHandleA";
    handled = handlerRuns;
    const DWORD ticks = GetTickCount();
    EXPECT_EQ(handlerRuns, handled + 1) << "GetTickCount";
    EXPECT_LT(static_cast<uint64_t>(GetTickCount64() - ticks) & 0xFFFFFFFF, 1000u);
    handled = handlerRuns;
    LARGE_INTEGER counter{};
    EXPECT_TRUE(QueryPerformanceCounter(&counter));
    EXPECT_EQ(handlerRuns, handled + 1) << "QueryPerformanceCounter";
    EXPECT_GT(counter.QuadPart, 0);
    handled = handlerRuns;
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    EXPECT_EQ(handlerRuns, handled + 1) << "GetSystemTimeAsFileTime";
    EXPECT_GT(time.dwHighDateTime, 0x01D00000u) << "after 2014";

    UnhookStartupCalls();
    for (const Saved& s : saved) {
        const bool wasHooked =
            (names + " ").find(std::string(" ") + s.name + " ") != std::string::npos;
        // A hook off leaves 90 fill in the padding; a padding that no aligned 8-byte word
        // covers keeps its jump.
        const std::string expected = !wasHooked ? s.bytes
                                     : PaddingWordOf(static_cast<uint32_t>(s.function)).fits
                                         ? "90 90 90 90 90 8B FF "
                                         : HookBytes(s.function).substr(0, 15) + "8B FF ";
        EXPECT_EQ(HookBytes(s.function), expected) << s.name << " unhooked";
    }
    handled = handlerRuns;
    GetTickCount();
    EXPECT_EQ(handlerRuns, handled) << "unhooked";
}

// The host's threads call hooked functions while the hooks go on and come off again: every
// call gives its result, none faults.
TEST(StartupCallHooks, HooksGoOnAndOffWhileOtherThreadsCallTheFunctions)
{
    const Unhooked unhook;
    const auto base = GetModuleHandleW(nullptr);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> wrong{0}, calls{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            while (!stop) {
                wrong += GetModuleHandleW(nullptr) != base;
                wrong += GetModuleHandleA(nullptr) != base;
                const DWORD a = GetTickCount();
                wrong += GetTickCount() - a > 60'000;
                calls += 3;
            }
        });
    }
    const uint32_t handledBefore = handlerRuns;
    for (int round = 0; round < 10; ++round) {
        EXPECT_GT(HookStartupCalls(&CountingHandler), 3u) << "round " << round;
        OpenGate();
        Sleep(20);
        UnhookStartupCalls();
    }
    stop = true;
    for (std::thread& t : callers) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0u) << "of " << calls.load() << " calls";
    EXPECT_GT(handlerRuns.load(), handledBefore) << "the threads' calls ran the handler";
}

// Thread procedures: spins after raising the flag it is given; calls the fixture once.
DWORD WINAPI Spin(void* flag)
{
    static_cast<std::atomic<bool>*>(flag)->store(true);
    for (;;) {}
}

DWORD WINAPI CallFixture(void*)
{
    return reinterpret_cast<DWORD (*)()>(&HotPatchedFunction)();
}

// A thread stopped inside a hooked call while the hooks come off: at the padding (it took the
// short jump), or at the function's first byte. When it resumes, it runs the function, never a
// byte that faults (the padding's int3 fill under Wine, were it put back).
TEST(StartupCallHooks, AThreadStoppedInTheHookRunsTheFunctionAfterTheUnhook)
{
    struct Case {
        const char* name;
        uintptr_t function;
        int32_t at;  // where the thread stands, from the function
        uint32_t result;
    };
    const uintptr_t across = reinterpret_cast<uintptr_t>(&HotPatchedAcrossWords);
    const Case cases[] = {
        {"at the padding, 90 fill after", Fixture(), -5, 0x600D600D},
        {"at the short jump", Fixture(), 0, 0x600D600D},
        {"at a padding across two words, which keeps its jump", across, -5, 0x0DD0600D},
    };
    for (const Case& c : cases) {
        // int3 padding, as Wine 8 has it: a fault for a thread that resumed on it.
        DWORD old = 0;
        auto* padding = reinterpret_cast<uint8_t*>(c.function - kHotPatchPadding);
        ASSERT_TRUE(VirtualProtect(padding, kHotPatchPadding, PAGE_EXECUTE_READWRITE, &old));
        std::memset(padding, 0xCC, kHotPatchPadding);
        VirtualProtect(padding, kHotPatchPadding, old, &old);
        ASSERT_TRUE(HookStartupFunction(c.function, &CountingHandler)) << c.name;
        OpenGate();
        std::atomic<bool> spinning{false};
        HANDLE thread = CreateThread(nullptr, 0, &Spin, &spinning, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        while (!spinning) {
            Sleep(1);
        }
        ASSERT_NE(SuspendThread(thread), static_cast<DWORD>(-1));
        CONTEXT context{};
        context.ContextFlags = CONTEXT_FULL;
        ASSERT_TRUE(GetThreadContext(thread, &context));
        // As if the thread had called the function and got as far as `at`.
        context.Esp = (context.Esp - 64) & ~15u;
        *reinterpret_cast<uint32_t*>(uintptr_t{context.Esp}) =
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&CallReturnedHere));
        context.Eip = static_cast<DWORD>(c.function + c.at);
        ASSERT_TRUE(SetThreadContext(thread, &context));

        resumedCallResult = 0;
        EXPECT_EQ(UnhookStartupCalls(), 0u) << c.name;
        ResumeThread(thread);
        EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0) << c.name;
        DWORD exitCode = 1;
        GetExitCodeThread(thread, &exitCode);
        CloseHandle(thread);
        EXPECT_EQ(exitCode, 0u) << c.name;
        EXPECT_EQ(resumedCallResult, c.result)
            << c.name << ": the function's result, expected 0x" << std::hex << c.result
            << ", got 0x" << resumedCallResult;
        const std::string bytes = HookBytes(c.function);
        EXPECT_EQ(bytes.substr(15), "8B FF ") << c.name;
        EXPECT_EQ(bytes.substr(0, 3), c.function == across ? "E9 " : "90 ")
            << c.name << ": " << bytes;
    }
}

// A thread ended inside a hooked call (in the handler) holds nothing that another call needs:
// a probe thread's single call returns.
TEST(StartupCallHooks, AThreadEndedInsideAHookedCallHoldsUpNoOtherCall)
{
    const Unhooked unhook;
    static HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(HookStartupFunction(Fixture(), [](uint32_t) {
        if (GetCurrentThreadId() != probeThread) {
            SetEvent(entered);
            Sleep(INFINITE);
        }
    }));
    ResetEvent(entered);
    HANDLE worker = CreateThread(nullptr, 0, &CallFixture, nullptr, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(WaitForSingleObject(entered, 5000), WAIT_OBJECT_0) << "the worker in the handler";
    TerminateThread(worker, 7);
    WaitForSingleObject(worker, 5000);
    CloseHandle(worker);

    const uint32_t runs = hotPatchedRuns;
    DWORD id = 0;
    HANDLE probe = CreateThread(nullptr, 0, &CallFixture, nullptr, CREATE_SUSPENDED, &id);
    ASSERT_NE(probe, nullptr);
    probeThread = id;
    ResumeThread(probe);
    EXPECT_EQ(WaitForSingleObject(probe, 5000), WAIT_OBJECT_0) << "the probe's call returned";
    DWORD result = 0;
    GetExitCodeThread(probe, &result);
    CloseHandle(probe);
    EXPECT_EQ(result, 0x600D600Du);
    EXPECT_EQ(hotPatchedRuns, runs + 1);
}

}  // namespace
}  // namespace aa
