#include "startup/start_routine.h"

#include <atomic>

#include "patching/branch.h"
#include "patterns/byte_pattern.h"
#include "platform/monotonic_clock.h"
#include "platform/process_marker.h"
#include "platform/threads.h"
#include "startup/entry_exits.h"
#include "startup/search_budget.h"
#include "startup/startup_call_hooks.h"
#include "startup/startup_sites.h"
#include "startup/two_byte_site.h"
#include "startup/wait_pacing.h"

uint32_t EntryRoutineAddress = 0;

namespace aa {
namespace {

// The hand-over happens once, on whichever thread finds the routine first: the wait thread or
// a host thread in a hooked start-up call.
enum class HandOver : uint8_t { kWaiting, kHanding, kDone };
std::atomic<HandOver> handOver{HandOver::kWaiting};

// The hooked calls' searches, shared by every host thread (the lock is held for the budget's
// arithmetic only, never for a search).
SearchBudget hookSearches;
std::atomic_flag hookSearchesLock = ATOMIC_FLAG_INIT;

class BudgetLock {
public:
    BudgetLock()
    {
        while (hookSearchesLock.test_and_set(std::memory_order_acquire)) {
            YieldTimeSlice();
        }
    }
    ~BudgetLock() { hookSearchesLock.clear(std::memory_order_release); }
    BudgetLock(const BudgetLock&) = delete;
    BudgetLock& operator=(const BudgetLock&) = delete;
};

// Returns once the thread that claimed the hand-over has written the jump: the host may call
// the routine as soon as this thread goes on.
void AwaitHandOver()
{
    while (handOver.load(std::memory_order_acquire) != HandOver::kDone) {
        PauseMilliseconds(1);
    }
}

// One attempt: searches the host image and hands over when the routine is there. True once the
// hand-over is done, by this thread or another.
bool SearchAndHandOver()
{
    if (handOver.load(std::memory_order_acquire) != HandOver::kWaiting) {
        AwaitHandOver();
        return true;
    }
    BytePattern entry(kEntryPattern);
    if (entry.Expect(1).IsEmpty()) {
        return handOver.load(std::memory_order_acquire) == HandOver::kDone;
    }
    HandOver expected = HandOver::kWaiting;
    if (!handOver.compare_exchange_strong(expected, HandOver::kHanding)) {
        AwaitHandOver();  // found by another thread too (this one may see a later prologue)
        return true;
    }
    InstallEntryRedirect(entry.FirstMatch(0));
    handOver.store(HandOver::kDone, std::memory_order_release);
    return true;
}

// What a hooked start-up call of the host runs before the function: one attempt, unless the
// budget is spent.
void OnHostStartupCall() noexcept
{
    if (handOver.load(std::memory_order_acquire) != HandOver::kWaiting) {
        AwaitHandOver();
        return;
    }
    const uint64_t began = MonotonicMicroseconds();
    {
        const BudgetLock lock;
        if (!hookSearches.TryTake(began)) return;
    }
    try {
        SearchAndHandOver();
    } catch (...) {
        // An allocation failure: the host's call goes on, a later one searches again.
    }
    const uint64_t took = MonotonicMicroseconds() - began;
    const BudgetLock lock;
    hookSearches.Record(took);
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

// The wait thread's pause: slept in slices, cut short by a hand-over in a hooked call.
void PauseUnlessHandedOver(uint32_t milliseconds)
{
    while (milliseconds > 0 && handOver.load(std::memory_order_acquire) == HandOver::kWaiting) {
        const uint32_t slice =
            milliseconds < kPauseSliceMilliseconds ? milliseconds : kPauseSliceMilliseconds;
        PauseMilliseconds(slice);
        milliseconds -= slice;
    }
}

// The wait thread: attempts back to back at first, then a slow poll; the hooks come off at
// the hand-over or when their time is up.
void WaitForEntryRoutine()
{
    const uint64_t waitBegan = MonotonicMicroseconds();
    bool hooked = true;
    for (;;) {
        const uint64_t attemptBegan = MonotonicMicroseconds();
        if (SearchAndHandOver()) {
            break;
        }
        const uint64_t now = MonotonicMicroseconds();
        if (hooked && now - waitBegan >= kStartupCallHooksMicroseconds) {
            UnhookStartupCalls();
            hooked = false;
        }
        const uint32_t pause = PauseBeforeNextAttempt(now - waitBegan, now - attemptBegan);
        if (pause == 0) {
            YieldTimeSlice();
        } else {
            PauseUnlessHandedOver(pause);
        }
    }
    UnhookStartupCalls();
}

}  // namespace

void InstallEntryRedirect(uint32_t routineAddress)
{
    // From here on host code jumps into this module and reads its data: it must never unload.
    PinThisModule();

    EntryRoutineAddress = routineAddress;
    MakeJump(routineAddress, reinterpret_cast<uintptr_t>(&ApplyDisplayPatches), true);
    WriteTwoByteSiteOnce();
}

}  // namespace aa

__attribute__((force_align_arg_pointer)) unsigned long __stdcall StartRoutine(void* deferred)
{
    if (deferred != nullptr) {
        aa::WaitForEntryRoutine();
        return 0;
    }
    if (!aa::ClaimProcessMarker()) {
        return 0;  // another copy of the plug-in is at work in this process
    }
    aa::BytePattern entry(aa::kEntryPattern);
    if (entry.Expect(1).IsEmpty()) {
        // The wait thread and the hooks run this module's code until the host's routine
        // appears, which may be never: the module must outlive any unload request. The hooks
        // are on before the host runs on, and before the thread that takes them off exists.
        aa::PinThisModule();
        aa::HookStartupCalls(&aa::OnHostStartupCall);
        if (!aa::StartDetachedThread(&StartRoutine, reinterpret_cast<void*>(1))) {
            aa::UnhookStartupCalls();
        }
        return 0;
    }
    aa::handOver = aa::HandOver::kDone;
    aa::InstallEntryRedirect(entry.FirstMatch(0));
    return 0;
}
