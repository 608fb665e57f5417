#include "startup/start_routine.h"

#include <atomic>

#include "patching/branch.h"
#include "patterns/byte_pattern.h"
#include "platform/allocation_home.h"
#include "platform/monotonic_clock.h"
#include "platform/process_marker.h"
#include "platform/threads.h"
#include "startup/code_sample.h"
#include "startup/entry_exits.h"
#include "startup/search_budget.h"
#include "startup/startup_call_hooks.h"
#include "startup/startup_sites.h"
#include "startup/two_byte_site.h"
#include "startup/wait_pacing.h"

uint32_t EntryRoutineAddress = 0;

namespace aa {
namespace {

// The hand-over happens once, on whichever thread finds the routine first: a host thread in a
// hooked start-up call, or the wait thread.
enum class HandOver : uint8_t { Waiting, Handing, Done };
std::atomic<HandOver> handOver{HandOver::Waiting};

// Whether any start-up call was hooked (set before any hooked call runs the handler).
bool hooksOn = false;
// When the plug-in attached: the hooks' minute counts from here.
uint64_t attachedAt = 0;

// The hooked calls' looks at the code, paced by the hooks' gate, which every host thread reads
// without a lock; and the searches that follow a look, one budget when the look saw a change
// and one when it did not. All lock-free.
SearchBudget hookLooks{aa_hostCalls.gate, kLookPace};
std::atomic<uint32_t> changedGate{0};
SearchBudget changedSearches{changedGate, kSearchPace};
std::atomic<uint32_t> doubtGate{0};
SearchBudget doubtSearches{doubtGate, kDoubtPace};

// The code's fingerprint as the last search that found nothing saw it (at first, as at the
// load): a look that finds another one has seen the code change.
std::atomic<uint64_t> searchedCode{0};
// Set by the wait thread when it has found the routine and leaves the hand-over to a hooked
// call: that call searches whatever its look sees.
std::atomic<bool> routineSeen{false};
std::atomic<bool> waitThreadStarted{false};

// The most 1 ms pauses a hooked call waits for the thread that claimed the hand-over to write
// the jump (between 32 ms and half a second, as the system's timer rounds each pause). That
// thread takes microseconds unless it was stopped or ended; past this wait the hooks' handler
// goes off, so no later call waits again.
constexpr uint32_t kHandOverWaitPauses = 32;

// The 1 ms pauses for which the wait thread leaves a routine it found to the host's next hooked
// call (one timer tick of Windows, 15.6 ms, or 2 ms where the timer is finer): the host's own
// thread then writes the jump, between its own start-up calls, rather than the wait thread
// beside whatever the host runs meanwhile.
constexpr uint32_t kHostHandOverPauses = 2;

// Returns once the thread that claimed the hand-over has written the jump, or when it has
// taken too long: the host may call the routine as soon as this thread goes on.
void AwaitHandOver()
{
    for (uint32_t pauses = 0; handOver.load(std::memory_order_acquire) != HandOver::Done;
         ++pauses) {
        if (pauses == kHandOverWaitPauses) {
            hookLooks.Close();
            return;
        }
        PauseMilliseconds(1);
    }
}

// The wait thread found the routine while the hooks are on: every hooked call of the host
// searches for a moment, and the first to find it hands over. True when that happened.
bool HandedOverByHostThread()
{
    routineSeen.store(true, std::memory_order_relaxed);
    hookLooks.HoldOpen(HostCallClock());
    for (uint32_t pauses = 0; pauses < kHostHandOverPauses &&
                              handOver.load(std::memory_order_acquire) == HandOver::Waiting;
         ++pauses) {
        PauseMilliseconds(1);
    }
    if (handOver.load(std::memory_order_acquire) == HandOver::Waiting) {
        return false;
    }
    AwaitHandOver();
    return true;
}

// One attempt: searches the host image and hands over when the routine is there. True once the
// hand-over is done, by this thread or another. `preferHost`: the wait thread while the hooks
// are on, which leaves the hand-over to a host thread first.
bool SearchAndHandOver(bool preferHost)
{
    if (handOver.load(std::memory_order_acquire) != HandOver::Waiting) {
        AwaitHandOver();
        return true;
    }
    BytePattern entry(kEntryPattern);
    if (entry.Expect(1).IsEmpty()) {
        return handOver.load(std::memory_order_acquire) == HandOver::Done;
    }
    if (preferHost && HandedOverByHostThread()) {
        return true;
    }
    HandOver expected = HandOver::Waiting;
    if (!handOver.compare_exchange_strong(expected, HandOver::Handing)) {
        AwaitHandOver();  // found by another thread too (this one may see a later prologue)
        return true;
    }
    // Every hooked call of the host now waits in the handler until the jump is written.
    hookLooks.HoldOpen(HostCallClock());
    InstallEntryRedirect(entry.FirstMatch(0));
    handOver.store(HandOver::Done, std::memory_order_release);
    // The hooks come off at once, on this thread: another engine that cannot hook a function
    // while ours is on waits no longer than the hand-over.
    UnhookStartupCalls();
    return true;
}

unsigned long __stdcall RunWaitThread(void*);

// The wait thread, once per process: started only when the host's code has changed and the
// routine was not there yet, so that it is still found when no hooked call follows.
void StartWaitThreadOnce()
{
    if (!waitThreadStarted.exchange(true)) {
        StartDetachedThread(&RunWaitThread, nullptr);
    }
}

// What one look found and whether its search, if any, handed over.
struct Look {
    uint64_t took;  // the look alone, in microseconds
    bool changed;
    bool handedOver;
};

// One look at the code, then one search: when the code changed since the last search that found
// nothing (within the budget for changes), when the wait thread saw the routine, when
// `doubtDue`, or else (on a hooked call; the wait thread keeps its own slow pace for doubt)
// within the budget for doubt. Where a change was seen and the routine is not there yet, a hooked call starts the
// wait thread.
Look LookAndSearch(uint32_t now, bool onWaitThread, bool doubtDue)
{
    const uint64_t began = MonotonicMicroseconds();
    const uint64_t code = CodeFingerprint();
    const uint64_t searchBegan = MonotonicMicroseconds();
    Look look{searchBegan - began, code != searchedCode.load(std::memory_order_relaxed), false};
    SearchBudget& budget = look.changed ? changedSearches : doubtSearches;
    const bool seen = routineSeen.load(std::memory_order_relaxed);
    const bool due = look.changed   ? budget.TryTake(now)
                     : onWaitThread ? doubtDue
                                    : doubtDue || budget.TryTake(now);
    if (!seen && !due) {
        return look;
    }
    try {
        look.handedOver = SearchAndHandOver(onWaitThread && hooksOn);
    } catch (...) {
        // An allocation failure: a later look searches again.
        return look;
    }
    if (look.changed || !onWaitThread) {
        budget.Record(MonotonicMicroseconds() - searchBegan);
    }
    if (!look.handedOver) {
        searchedCode.store(code, std::memory_order_relaxed);
        if (look.changed && !onWaitThread) {
            StartWaitThreadOnce();
        }
    }
    return look;
}

// What a hooked start-up call of the host runs once the gate is open: one look, and a search
// when it is due; during a hand-over, its end; after the hooks' minute, their end.
void OnHostStartupCall(uint32_t now) noexcept
{
    if (handOver.load(std::memory_order_acquire) != HandOver::Waiting) {
        AwaitHandOver();
        return;
    }
    // A function's first call from the host since the load looks and searches whatever the
    // budgets say: a C runtime's start-up after an unpack makes calls that the host did not make
    // before, however often it called others (a packer's stub, a loop of its own).
    const bool first = FirstHostCallOfItsFunction();
    if (!first && !hookLooks.TryTake(now)) {
        return;
    }
    if (MonotonicMicroseconds() - attachedAt >= kStartupCallHooksMicroseconds) {
        UnhookStartupCalls();
        return;
    }
    const Look look = LookAndSearch(now, false, first);
    if (!first) {
        hookLooks.Record(look.took);
    }
}

// Keeps this module loaded for the life of the process. Done once, on the loader's thread: a
// later pin would take the loader lock, which a host thread waiting for the hand-over in a
// hooked call may hold (a TLS callback of the host).
bool pinned = false;
void PinThisModule()
{
    if (!pinned) {
        PinModuleContaining(reinterpret_cast<const void*>(&PinThisModule));
        pinned = true;
    }
}

// The wait thread: a look at the code after each short pause, a search when it changed (within
// the same budget as the hooked calls' searches) or, without a change, as a slow poll; the
// hooks come off at the hand-over or when their time is up.
void WaitForEntryRoutine()
{
    const uint64_t waitBegan = MonotonicMicroseconds();
    bool hooked = hooksOn;
    uint64_t nextDoubt = waitBegan;
    for (;;) {
        const uint64_t now = MonotonicMicroseconds();
        if (hooked && now - attachedAt >= kStartupCallHooksMicroseconds) {
            UnhookStartupCalls();
            hooked = false;
        }
        const uint64_t searchBegan = MonotonicMicroseconds();
        const Look look = LookAndSearch(HostCallClock(), true, now >= nextDoubt);
        if (look.handedOver) {
            break;
        }
        if (!look.changed && now >= nextDoubt) {
            const uint64_t took = MonotonicMicroseconds() - searchBegan;
            nextDoubt = now + uint64_t{PauseBeforeNextAttempt(now - attachedAt, took)} * 1000;
        }
        PauseMilliseconds(now - waitBegan < kFirstLooksMicroseconds ? kFirstLookPauseMilliseconds
                                                                    : kLookPauseMilliseconds);
        if (handOver.load(std::memory_order_acquire) != HandOver::Waiting) {
            AwaitHandOver();
            break;
        }
    }
    UnhookStartupCalls();
}

unsigned long __stdcall RunWaitThread(void*)
{
    WaitForEntryRoutine();
    return 0;
}

}  // namespace

void InstallEntryRedirect(uint32_t routineAddress)
{
    // From here on host code jumps into this module and reads its data: it must never unload.
    PinThisModule();
    // The game is found: the plug-in's work from here on allocates as any module's does.
    MoveAllocationsToRuntimeHeap();

    EntryRoutineAddress = routineAddress;
    MakeJump(routineAddress, reinterpret_cast<uintptr_t>(&ApplyDisplayPatches), true);
    WriteTwoByteSiteOnce();
}

}  // namespace aa

__attribute__((force_align_arg_pointer)) unsigned long __stdcall StartRoutine(void*)
{
    if (!aa::ClaimProcessMarker()) {
        return 0;  // another copy of the plug-in is at work in this process
    }
    aa::BytePattern entry(aa::kEntryPattern);
    if (entry.Expect(1).IsEmpty()) {
        // The hooks (and later perhaps the wait thread) run this module's code until the
        // host's routine appears, which may be never: the module must outlive any unload
        // request. The hooks are on before the host runs on; their gate opens last, once the
        // code's fingerprint as it stands at the load is taken.
        aa::PinThisModule();
        aa::attachedAt = aa::MonotonicMicroseconds();
        aa::hooksOn = aa::HookStartupCalls(&aa::OnHostStartupCall) > 0;
        aa::ChooseCodeSample(aa_hostCalls.hostBegin, aa_hostCalls.hostSize);
        aa::searchedCode = aa::CodeFingerprint();
        const uint32_t now = aa::HostCallClock();
        aa::changedSearches.Open(now);
        aa::doubtSearches.Open(now);
        if (aa::hooksOn) {
            aa_hostCalls.firstCalls = ~0u;  // every function's first call from the host
            aa::hookLooks.Open(now);
        } else {
            aa::StartWaitThreadOnce();  // nothing can notice a change but the wait thread
        }
        return 0;
    }
    aa::handOver = aa::HandOver::Done;
    aa::InstallEntryRedirect(entry.FirstMatch(0));
    return 0;
}
