#include "startup/startup_call_hooks.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "patching/memory_patch.h"
#include "pe/pe_image.h"
#include "platform/access_guard.h"
#include "startup/hot_patch_point.h"
#include "startup/search_budget.h"
#include "startup/startup_call_thunks.h"

aa::HostCallWatch aa_hostCalls{};

extern "C" {
// startup_call_thunks.S
void startupCallEntries();
void aa_ExchangeCode(void* exchange);
}

static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free,
              "the thunk reads the gate as a plain 32-bit word");
static_assert(offsetof(aa::HostCallWatch, hostBegin) == HOST_CALLS_BEGIN &&
              offsetof(aa::HostCallWatch, hostSize) == HOST_CALLS_SIZE &&
              offsetof(aa::HostCallWatch, gate) == HOST_CALLS_GATE &&
              offsetof(aa::HostCallWatch, firstCalls) == HOST_CALLS_FIRST);
static_assert(STARTUP_CALL_ENTRY_COUNT <= 32, "one bit of firstCalls per entry");
static_assert(
    [] {
        for (uint32_t i = 0; i < STARTUP_CALL_ENTRY_COUNT; ++i) {
            if (((i * STARTUP_CALL_ENTRY_STRIDE * STARTUP_CALL_ENTRY_INDEX_FACTOR) >> 16) != i) {
                return false;
            }
        }
        return true;
    }(),
    "the thunk's entry index");
static_assert((100u << HOST_CALL_CLOCK_SHIFT) == aa::kBudgetTickNanoseconds);

namespace aa {
namespace {

// One per start-up function, and the rest for the hooks' own tests.
constexpr uint32_t kSlots = STARTUP_CALL_ENTRY_COUNT;
static_assert(StartupCallCount() < kSlots);

// Steps followed from an export to its final implementation.
constexpr int kMaxStubSteps = 4;

struct Hook {
    uint32_t function;  // the final implementation; set before its jumps are written
    bool installed;
    bool retired;  // its entry is still reachable from the function: never used for another
    // What the hook wrote: the padding's jump and EB F9, and the whole entry.
    uint8_t written[kHotPatchPadding + 2];
    uint8_t entry[STARTUP_CALL_ENTRY_STRIDE];
};

Hook hooks[kSlots];
uint32_t slotsTaken = 0;  // only the loader's thread and then one unhooking thread change it
std::atomic<bool> unhooking{false};
std::atomic<HostCallHandler> hostCallHandler{nullptr};
// Set on a thread while it runs the handler: the handler's own calls of hooked functions pass
// straight through (they come from the host image when this code is linked into it).
DWORD inHandlerSlot = TLS_OUT_OF_INDEXES;

uint32_t Address(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

uint32_t EntryOf(uint32_t slot)
{
    return Address(reinterpret_cast<const void*>(&startupCallEntries)) +
           slot * STARTUP_CALL_ENTRY_STRIDE;
}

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

// One locked compare-exchange of code (aa_ExchangeCode), made under the lifted protection and
// the access guard.
struct Exchange {
    uint32_t address;
    uint32_t size;  // 2 or 8
    uint8_t expected[8];
    uint8_t desired[8];
    uint32_t done;
};
static_assert(offsetof(Exchange, size) == EXCHANGE_SIZE &&
              offsetof(Exchange, expected) == EXCHANGE_EXPECTED &&
              offsetof(Exchange, desired) == EXCHANGE_DESIRED &&
              offsetof(Exchange, done) == EXCHANGE_DONE);

bool ExchangeCode(Exchange& exchange)
{
    const ScopedUnprotect lift(exchange.address, exchange.size);
    exchange.done = 0;
    return !lift.LiftFailed() && RunWithAccessGuard(&aa_ExchangeCode, &exchange) &&
           exchange.done != 0;
}

bool ExchangeFirstWord(uint32_t function, uint16_t expected, uint16_t desired)
{
    Exchange e{function, 2, {}, {}, 0};
    std::memcpy(e.expected, &expected, 2);
    std::memcpy(e.desired, &desired, 2);
    return ExchangeCode(e);
}

// The padding from `from` to `to`, by one compare-exchange of each aligned 8-byte word it
// touches: one store where one word covers it, two otherwise (only while no thread can run
// the padding), unless `atomicOnly`.
bool ReplacePadding(uint32_t function, const PaddingBytes& from, const PaddingBytes& to,
                    bool atomicOnly)
{
    const PaddingWord first = PaddingWordOf(function);
    if (atomicOnly && !first.fits) {
        return false;
    }
    const uint32_t padding = function - kHotPatchPadding;
    for (uint32_t word = first.address; word != first.address + (first.fits ? 8 : 16); word += 8) {
        Exchange e{word, 8, {}, {}, 0};
        if (!ReadCode(word, e.expected, 8)) {
            return false;
        }
        std::memcpy(e.desired, e.expected, 8);
        for (uint32_t i = 0; i < kHotPatchPadding; ++i) {
            const uint32_t at = padding + i - word;
            if (at < 8) {
                if (e.expected[at] != from[i]) {
                    return false;
                }
                e.desired[at] = to[i];
            }
        }
        if (!ExchangeCode(e)) {
            return false;
        }
    }
    return true;
}

// The host image's extent, from its header as it stands at the plug-in's load.
void TakeHostExtent()
{
    const auto base = Address(GetModuleHandleW(nullptr));
    static uint8_t header[pe::kMappedHeaderSize];
    pe::NtHeaders headers;
    const bool read = ReadCode(base, header, sizeof header) &&
                      pe::ReadNtHeaders({header, sizeof header}, headers) == pe::HeaderStatus::Ok;
    if (inHandlerSlot == TLS_OUT_OF_INDEXES) {
        inHandlerSlot = TlsAlloc();
    }
    aa_hostCalls.hostBegin = base;
    // No host call is told apart without both, so none is hooked then.
    aa_hostCalls.hostSize = read && inHandlerSlot != TLS_OUT_OF_INDEXES ? headers.sizeOfImage : 0;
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
        if (next.kind == StubStep::Kind::Final) {
            return address;
        }
        address = next.target;
        if (next.kind == StubStep::Kind::Indirect) {
            if (!ReadCode(next.target, &address, sizeof address)) {
                return 0;
            }
        }
    }
    return 0;
}

// True while the seven bytes and the entry are all as the hook wrote them.
bool Intact(const Hook& hook, uint32_t entry)
{
    Hook now{};
    return ReadCode(hook.function - kHotPatchPadding, now.written, sizeof now.written) &&
           ReadCode(entry, now.entry, sizeof now.entry) &&
           std::memcmp(now.written, hook.written, sizeof now.written) == 0 &&
           std::memcmp(now.entry, hook.entry, sizeof now.entry) == 0;
}

bool Install(uint32_t slot)
{
    Hook& hook = hooks[slot];
    HotPatchWindow window{};
    // The seven bytes written lie on the function's own page, so one lift covers each write.
    const uint32_t inPage = hook.function & 0xFFF;
    if (inPage < kHotPatchPadding || inPage > 0xFFE ||
        !ReadCode(hook.function - kHotPatchPadding, window.data(), kHotPatchWindow) ||
        !IsHotPatchPoint(window)) {
        return false;
    }
    // The entry's jump to the function's address + 5; no thread runs the entry yet.
    const uint32_t entry = EntryOf(slot);
    const uint32_t jumpField = entry + STARTUP_CALL_ENTRY_JUMP_OFFSET;
    {
        const ScopedUnprotect lift(jumpField, 4);
        if (lift.LiftFailed()) {
            return false;
        }
        const uint32_t offset = hook.function + 5 - (entry + STARTUP_CALL_ENTRY_END);
        std::memcpy(reinterpret_cast<void*>(uintptr_t{jumpField}), &offset, 4);
    }
    PaddingBytes padding{};
    std::memcpy(padding.data(), window.data(), kHotPatchPadding);
    const PaddingBytes jump = PaddingJumpTo(hook.function, entry);
    std::memcpy(hook.written, jump.data(), kHotPatchPadding);
    std::memcpy(hook.written + kHotPatchPadding, &kJumpToPaddingWord, 2);
    // The padding first: no thread runs it until the short jump leads there. x86 keeps
    // instruction fetch coherent with these stores, as for every other patch.
    if (!ReadCode(entry, hook.entry, sizeof hook.entry) ||
        !ReplacePadding(hook.function, padding, jump, false)) {
        return false;
    }
    if (!ExchangeFirstWord(hook.function, kMovEdiEdiWord, kJumpToPaddingWord)) {
        ReplacePadding(hook.function, jump, padding, false);  // the short jump was refused
        return false;
    }
    hook.installed = true;
    return true;
}

// A function hooked again returns to its own slot.
bool HookInFreeSlot(uint32_t function)
{
    uint32_t slot = 0;
    while (slot < slotsTaken && hooks[slot].function != function) {
        ++slot;
    }
    if (function == 0 || slot == kSlots) {
        return false;
    }
    Hook& hook = hooks[slot];
    if (slot == slotsTaken) {
        hook.function = function;  // a slot never hooked is neither installed nor retired
    } else if (hook.installed || hook.retired) {
        return false;
    }
    if (!Install(slot)) {
        return false;
    }
    slotsTaken += slot == slotsTaken;
    return true;
}

// Takes one hook off; false when it stays in place with the handler off.
bool Unhook(uint32_t slot)
{
    Hook& hook = hooks[slot];
    hook.installed = false;
    hook.retired = true;
    if (!Intact(hook, EntryOf(slot)) ||
        !ExchangeFirstWord(hook.function, kJumpToPaddingWord, kMovEdiEdiWord)) {
        return false;
    }
    // Where no aligned word covers the padding, it keeps its jump through the entry.
    PaddingBytes jump{};
    std::memcpy(jump.data(), hook.written, kHotPatchPadding);
    hook.retired = !ReplacePadding(hook.function, jump, kPaddingFill, true);
    return true;
}

}  // namespace

bool HookStartupFunction(uintptr_t function, HostCallHandler handler)
{
    if (aa_hostCalls.hostSize == 0) {
        TakeHostExtent();
    }
    hostCallHandler = handler;
    unhooking = false;
    return aa_hostCalls.hostSize != 0 && HookInFreeSlot(static_cast<uint32_t>(function));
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
    uint32_t hooked = 0;
    for (const char* name = kStartupCallNames; *name != '\0'; name = NextStartupCallName(name)) {
        hooked += HookStartupFunction(StartupCallImplementation(name), handler);
    }
    return hooked;
}

uint32_t UnhookStartupCalls()
{
    aa_hostCalls.gate.store(0);
    if (unhooking.exchange(true)) {
        return 0;
    }
    uint32_t kept = 0;
    for (uint32_t i = slotsTaken; i-- > 0;) {
        if (hooks[i].installed) {
            kept += !Unhook(i);
        }
    }
    return kept;
}

}  // namespace aa

bool aa::FirstHostCallOfItsFunction()
{
    return TlsGetValue(aa::inHandlerSlot) == reinterpret_cast<void*>(2);
}

extern "C" void StartupCallSeen(uint32_t now, uint32_t first)
{
    // The host's call finds its thread's last error as it left it.
    const DWORD lastError = GetLastError();
    const aa::HostCallHandler handler = aa::hostCallHandler.load(std::memory_order_acquire);
    if (handler != nullptr && TlsGetValue(aa::inHandlerSlot) == nullptr) {
        TlsSetValue(aa::inHandlerSlot, reinterpret_cast<void*>(first != 0 ? 2 : 1));
        handler(now);
        TlsSetValue(aa::inHandlerSlot, nullptr);
    }
    SetLastError(lastError);
}
