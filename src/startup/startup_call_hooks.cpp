#include "startup/startup_call_hooks.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "patching/memory_patch.h"
#include "pe/pe_image.h"
#include "platform/access_guard.h"
#include "platform/threads.h"
#include "startup/hot_patch_point.h"

// The thunks' entries, one per slot (startup_call_thunks.S).
extern "C" const uint32_t StartupCallThunks[];

namespace aa {
namespace {

constexpr uint32_t kSlots = 24;
static_assert(sizeof kStartupCallNames / sizeof kStartupCallNames[0] <= kSlots);

// How long a removal waits between the short jump and the padding: a thread that took the
// short jump just before it went back has run the padding's jump long before.
constexpr uint32_t kUnhookPauseMilliseconds = 50;

// Steps followed from an export to its final implementation.
constexpr int kMaxStubSteps = 4;

struct Hook {
    uint32_t function;  // the final implementation; set before its jumps are written
    std::array<uint8_t, kHotPatchPadding> padding;  // what the padding held
    bool installed;
};

Hook hooks[kSlots];
uint32_t slotsTaken = 0;  // only the loader's thread and then the wait thread change the table
std::atomic<HostCallHandler> hostCallHandler{nullptr};
uint32_t hostBegin = 0;
uint32_t hostSize = 0;
// Set on a thread while it runs the handler: the handler's own calls of hooked functions pass
// straight through (they come from the host image when this code is linked into it).
DWORD inHandlerSlot = TLS_OUT_OF_INDEXES;

// The host image's extent, from its header as it stands at the plug-in's load.
void TakeHostExtent()
{
    const auto base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    pe::NtHeaders headers;
    bool read = false;
    GuardAccessViolations([&] {
        const pe::Bytes header{reinterpret_cast<const uint8_t*>(base), pe::kMappedHeaderSize};
        read = pe::ReadNtHeaders(header, headers) == pe::HeaderStatus::Ok;
    });
    hostBegin = static_cast<uint32_t>(base);
    hostSize = read ? headers.sizeOfImage : 0;
    if (inHandlerSlot == TLS_OUT_OF_INDEXES) {
        inHandlerSlot = TlsAlloc();
    }
    if (inHandlerSlot == TLS_OUT_OF_INDEXES) {
        hostSize = 0;  // no host call is told apart then, so none is hooked
    }
}

// `window` filled from `address` when it can be read.
template <size_t N>
bool ReadCode(uint32_t address, std::array<uint8_t, N>& window)
{
    return GuardAccessViolations(
        [&] { std::memcpy(window.data(), reinterpret_cast<const void*>(uintptr_t{address}), N); });
}

// The export's final implementation: its stub's jumps followed; 0 when one cannot be read.
uint32_t FinalImplementation(uint32_t address)
{
    for (int step = 0; step < kMaxStubSteps && address != 0; ++step) {
        StubWindow code{};
        if (!ReadCode(address, code)) {
            return 0;
        }
        const StubStep next = StepOfStub(code, address);
        if (next.kind == StubStep::Kind::kFinal) {
            return address;
        }
        address = next.target;
        if (next.kind == StubStep::Kind::kIndirect) {
            std::array<uint8_t, 4> slot{};
            if (!ReadCode(next.target, slot)) {
                return 0;
            }
            std::memcpy(&address, slot.data(), sizeof address);
        }
    }
    return 0;
}

bool WritePadding(uint32_t function, const std::array<uint8_t, kHotPatchPadding>& bytes)
{
    const uint32_t padding = function - kHotPatchPadding;
    const ScopedUnprotect lift(padding, kHotPatchPadding);
    if (lift.LiftFailed()) {
        return false;
    }
    std::memcpy(reinterpret_cast<void*>(uintptr_t{padding}), bytes.data(), bytes.size());
    return true;
}

uint16_t FirstWord(uint32_t function)
{
    return *reinterpret_cast<const volatile uint16_t*>(uintptr_t{function});
}

void FlushCode(uint32_t function)
{
    FlushInstructionCache(GetCurrentProcess(),
                          reinterpret_cast<const void*>(uintptr_t{function - kHotPatchPadding}),
                          kHotPatchWindow);
}

bool Install(Hook& hook, uint32_t thunk)
{
    HotPatchWindow window{};
    // The seven bytes written lie on the function's own page, so one lift covers each write.
    const uint32_t inPage = hook.function & 0xFFF;
    if (inPage < kHotPatchPadding || inPage > 0xFFE ||
        !ReadCode(hook.function - kHotPatchPadding, window) || !IsHotPatchPoint(window)) {
        return false;
    }
    std::memcpy(hook.padding.data(), window.data(), kHotPatchPadding);
    // The padding first: no thread runs it until the short jump leads there.
    if (!WritePadding(hook.function, PaddingJumpTo(hook.function, thunk))) {
        return false;
    }
    WriteWordAtomically(hook.function, kJumpToPaddingWord, true);
    FlushCode(hook.function);
    if (FirstWord(hook.function) != kJumpToPaddingWord) {
        WritePadding(hook.function, hook.padding);  // the short jump was refused
        return false;
    }
    hook.installed = true;
    return true;
}

// A slot keeps its function once a hook was put there: a thread may still be in its thunk
// after the hook came off, and it goes on where the slot says. A function hooked again
// returns to its own slot.
bool HookInFreeSlot(uint32_t function)
{
    if (function == 0) {
        return false;
    }
    uint32_t slot = 0;
    while (slot < slotsTaken && hooks[slot].function != function) {
        ++slot;
    }
    if (slot == kSlots || (slot < slotsTaken && hooks[slot].installed)) {
        return false;
    }
    Hook& hook = hooks[slot];
    if (slot == slotsTaken) {
        hook = Hook{function, {}, false};
    }
    if (!Install(hook, StartupCallThunks[slot])) {
        return false;
    }
    if (slot == slotsTaken) {
        ++slotsTaken;
    }
    return true;
}

}  // namespace

bool HookStartupFunction(uintptr_t function, HostCallHandler handler)
{
    if (hostSize == 0) {
        TakeHostExtent();
    }
    hostCallHandler = handler;
    return HookInFreeSlot(static_cast<uint32_t>(function));
}

uintptr_t StartupCallImplementation(const char* name)
{
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr) {
        return 0;
    }
    const auto exported = reinterpret_cast<uintptr_t>(GetProcAddress(kernel32, name));
    return FinalImplementation(static_cast<uint32_t>(exported));
}

uint32_t HookStartupCalls(HostCallHandler handler)
{
    TakeHostExtent();
    hostCallHandler = handler;
    if (hostSize == 0) {
        return 0;
    }
    uint32_t hooked = 0;
    for (const char* name : kStartupCallNames) {
        hooked += HookInFreeSlot(static_cast<uint32_t>(StartupCallImplementation(name)));
    }
    return hooked;
}

void UnhookStartupCalls()
{
    bool anyRestored = false;
    for (uint32_t i = slotsTaken; i-- > 0;) {
        Hook& hook = hooks[i];
        if (hook.installed && FirstWord(hook.function) == kJumpToPaddingWord) {
            WriteWordAtomically(hook.function, kMovEdiEdiWord, true);
            FlushCode(hook.function);
            anyRestored = true;
        }
    }
    if (anyRestored) {
        PauseMilliseconds(kUnhookPauseMilliseconds);
    }
    for (uint32_t i = slotsTaken; i-- > 0;) {
        Hook& hook = hooks[i];
        if (!hook.installed) {
            continue;
        }
        hook.installed = false;
        std::array<uint8_t, kHotPatchPadding> now{};
        if (FirstWord(hook.function) == kMovEdiEdiWord &&
            ReadCode(hook.function - kHotPatchPadding, now) &&
            now == PaddingJumpTo(hook.function, StartupCallThunks[i])) {
            WritePadding(hook.function, hook.padding);
            FlushCode(hook.function);
        }
    }
}

}  // namespace aa

extern "C" uint32_t StartupCallSeen(uint32_t slot, uint32_t returnAddress)
{
    const aa::Hook& hook = aa::hooks[slot % aa::kSlots];
    if (returnAddress - aa::hostBegin < aa::hostSize) {
        // The host's call finds its thread's last error as it left it.
        const DWORD lastError = GetLastError();
        const aa::HostCallHandler handler = aa::hostCallHandler.load(std::memory_order_acquire);
        if (handler != nullptr && TlsGetValue(aa::inHandlerSlot) == nullptr) {
            TlsSetValue(aa::inHandlerSlot, reinterpret_cast<void*>(1));
            handler();
            TlsSetValue(aa::inHandlerSlot, nullptr);
        }
        SetLastError(lastError);
    }
    return hook.function + 2;  // behind mov edi, edi
}
