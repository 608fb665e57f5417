#include "startup/startup_call_hooks.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "patching/memory_patch.h"
#include "pe/pe_image.h"
#include "platform/access_guard.h"
#include "platform/threads.h"
#include "startup/hot_patch_point.h"

// What the padding's call leads to (startup_call_thunks.S).
extern "C" void StartupCallThunk();

namespace aa {
namespace {

// One per start-up function, and one for a function of the hooks' own tests.
constexpr uint32_t kSlots = StartupCallCount() + 1;

uint32_t Thunk()
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&StartupCallThunk));
}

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

// [address, address + count) copied to `out` under the access guard; false when a page of
// it cannot be read.
bool ReadCode(uint32_t address, void* out, uint32_t count)
{
    struct Copy {
        uint32_t address;
        void* out;
        uint32_t count;
    } copy{address, out, count};
    return RunWithAccessGuard(
        [](void* context) {
            const auto& c = *static_cast<const Copy*>(context);
            std::memcpy(c.out, reinterpret_cast<const void*>(uintptr_t{c.address}), c.count);
        },
        &copy);
}

// The host image's extent, from its header as it stands at the plug-in's load.
void TakeHostExtent()
{
    const auto base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)));
    static uint8_t header[pe::kMappedHeaderSize];
    pe::NtHeaders headers;
    const bool read = ReadCode(base, header, sizeof header) &&
                      pe::ReadNtHeaders({header, sizeof header}, headers) == pe::HeaderStatus::Ok;
    hostBegin = base;
    hostSize = read ? headers.sizeOfImage : 0;
    if (inHandlerSlot == TLS_OUT_OF_INDEXES) {
        inHandlerSlot = TlsAlloc();
    }
    if (inHandlerSlot == TLS_OUT_OF_INDEXES) {
        hostSize = 0;  // no host call is told apart then, so none is hooked
    }
}

// The export's final implementation: its stub's jumps followed; 0 when one cannot be read.
uint32_t FinalImplementation(uint32_t address)
{
    for (int step = 0; step < kMaxStubSteps && address != 0; ++step) {
        StubWindow code{};
        if (!ReadCode(address, code.data(), kStubWindow)) {
            return 0;
        }
        const StubStep next = StepOfStub(code, address);
        if (next.kind == StubStep::Kind::kFinal) {
            return address;
        }
        address = next.target;
        if (next.kind == StubStep::Kind::kIndirect) {
            if (!ReadCode(next.target, &address, sizeof address)) {
                return 0;
            }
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

bool Install(Hook& hook, uint32_t thunk)
{
    HotPatchWindow window{};
    // The seven bytes written lie on the function's own page, so one lift covers each write.
    const uint32_t inPage = hook.function & 0xFFF;
    if (inPage < kHotPatchPadding || inPage > 0xFFE ||
        !ReadCode(hook.function - kHotPatchPadding, window.data(), kHotPatchWindow) ||
        !IsHotPatchPoint(window)) {
        return false;
    }
    std::memcpy(hook.padding.data(), window.data(), kHotPatchPadding);
    // The padding first: no thread runs it until the short jump leads there.
    if (!WritePadding(hook.function, PaddingCallTo(hook.function, thunk))) {
        return false;
    }
    // x86 keeps instruction fetch coherent with these stores, as for every other patch.
    WriteWordAtomically(hook.function, kJumpToPaddingWord, true);
    if (FirstWord(hook.function) != kJumpToPaddingWord) {
        WritePadding(hook.function, hook.padding);  // the short jump was refused
        return false;
    }
    hook.installed = true;
    return true;
}

// A function hooked again returns to its own slot.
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
    if (!Install(hook, Thunk())) {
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
    for (const char* name = kStartupCallNames; *name != '\0'; name = NextStartupCallName(name)) {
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
            ReadCode(hook.function - kHotPatchPadding, now.data(), kHotPatchPadding) &&
            now == PaddingCallTo(hook.function, Thunk())) {
            WritePadding(hook.function, hook.padding);
        }
    }
}

}  // namespace aa

extern "C" uint32_t StartupCallSeen(uint32_t function, uint32_t returnAddress)
{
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
    return function + 2;  // behind mov edi, edi
}
