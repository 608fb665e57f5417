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

// The hand-over happens once, on whichever thread finds the routine first: a host thread in a
// hooked start-up call, or the wait thread.
enum class HandOver : uint8_t { kWaiting, kHanding, kDone };
std::atomic<HandOver> handOver{HandOver::kWaiting};

// Whether any start-up call was hooked (set before the wait thread starts).
bool hooksOn = false;

// The hooked calls' searches, shared by every host thread through the hooks' gate: no lock.
SearchBudget hookSearches{aa_hostCalls.gate};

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
    for (uint32_t pauses = 0; handOver.load(std::memory_order_acquire) != HandOver::kDone;
         ++pauses) {
        if (pauses == kHandOverWaitPauses) {
            hookSearches.Close();
            return;
        }
        PauseMilliseconds(1);
    }
}

// The wait thread found the routine while the hooks are on: every hooked call of the host
// searches for a moment, and the first to find it hands over. True when that happened.
bool HandedOverByHostThread()
{
    hookSearches.HoldOpen(HostCallClock());
    for (uint32_t pauses = 0; pauses < kHostHandOverPauses &&
                              handOver.load(std::memory_order_acquire) == HandOver::kWaiting;
         ++pauses) {
        PauseMilliseconds(1);
    }
    if (handOver.load(std::memory_order_acquire) == HandOver::kWaiting) {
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
    if (handOver.load(std::memory_order_acquire) != HandOver::kWaiting) {
        AwaitHandOver();
        return true;
    }
    BytePattern entry(kEntryPattern);
    if (entry.Expect(1).IsEmpty()) {
        return handOver.load(std::memory_order_acquire) == HandOver::kDone;
    }
    if (preferHost && HandedOverByHostThread()) {
        return true;
    }
    HandOver expected = HandOver::kWaiting;
    if (!handOver.compare_exchange_strong(expected, HandOver::kHanding)) {
        AwaitHandOver();  // found by another thread too (this one may see a later prologue)
        return true;
    }
    // Every hooked call of the host now waits in the handler until the jump is written.
    hookSearches.HoldOpen(HostCallClock());
    InstallEntryRedirect(entry.FirstMatch(0));
    handOver.store(HandOver::kDone, std::memory_order_release);
    // The hooks come off at once, on this thread: another engine that cannot hook a function
    // while ours is on waits no longer than the hand-over.
    UnhookStartupCalls();
    return true;
}

// What a hooked start-up call of the host runs once the gate is open: one attempt, unless the
// budget is spent or another call took it first; during a hand-over, its end.
void OnHostStartupCall(uint32_t now) noexcept
{
    if (handOver.load(std::memory_order_acquire) != HandOver::kWaiting) {
        AwaitHandOver();
        return;
    }
    if (!hookSearches.TryTake(now)) {
        return;
    }
    const uint64_t began = MonotonicMicroseconds();
    try {
        SearchAndHandOver(false);
    } catch (...) {
        // An allocation failure: the host's call goes on, a later one searches again.
    }
    hookSearches.Record(MonotonicMicroseconds() - began);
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
    bool hooked = hooksOn;
    for (;;) {
        const uint64_t attemptBegan = MonotonicMicroseconds();
        if (SearchAndHandOver(hooked)) {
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
        aa::hooksOn = aa::HookStartupCalls(&aa::OnHostStartupCall) > 0;
        aa::hookSearches.Open(aa::HostCallClock());
        if (!aa::StartDetachedThread(&StartRoutine, reinterpret_cast<void*>(1))) {
            aa::UnhookStartupCalls();
        }
        return 0;
    }
    aa::handOver = aa::HandOver::kDone;
    aa::InstallEntryRedirect(entry.FirstMatch(0));
    return 0;
}
