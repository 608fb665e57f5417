#include "startup/start_routine.h"

#include "patching/branch.h"
#include "patterns/byte_pattern.h"
#include "platform/monotonic_clock.h"
#include "platform/process_marker.h"
#include "platform/threads.h"
#include "startup/entry_exits.h"
#include "startup/startup_sites.h"
#include "startup/two_byte_site.h"
#include "startup/wait_pacing.h"

uint32_t EntryRoutineAddress = 0;

namespace aa {

void InstallEntryRedirect(uint32_t routineAddress)
{
    // From here on host code jumps into this module and reads its data: it must never unload.
    PinModuleContaining(reinterpret_cast<const void*>(&InstallEntryRedirect));

    EntryRoutineAddress = routineAddress;
    MakeJump(routineAddress, reinterpret_cast<uintptr_t>(&ApplyDisplayPatches), true);
    WriteTwoByteSiteOnce();
}

}  // namespace aa

__attribute__((force_align_arg_pointer)) unsigned long __stdcall StartRoutine(void* deferred)
{
    if (deferred == nullptr && !aa::ClaimProcessMarker()) {
        return 0;  // another copy of the plug-in is at work in this process
    }
    aa::BytePattern entry(aa::kEntryPattern);
    if (deferred == nullptr) {
        if (entry.Expect(1).IsEmpty()) {
            // The wait thread runs this module's code until the host's routine appears, which
            // may be never: the module must outlive any unload request.
            aa::PinModuleContaining(reinterpret_cast<const void*>(&StartRoutine));
            aa::StartDetachedThread(&StartRoutine, reinterpret_cast<void*>(1));
            return 0;
        }
    } else {
        const uint64_t waitBegan = aa::MonotonicMicroseconds();
        for (;;) {
            const uint64_t attemptBegan = aa::MonotonicMicroseconds();
            entry.ClearMatches();
            if (!entry.Expect(1).IsEmpty()) {
                break;
            }
            const uint64_t now = aa::MonotonicMicroseconds();
            const uint32_t pause = aa::PauseBeforeNextAttempt(now - waitBegan, now - attemptBegan);
            if (pause == 0) {
                aa::YieldTimeSlice();
            } else {
                aa::PauseMilliseconds(pause);
            }
        }
    }
    aa::InstallEntryRedirect(entry.FirstMatch(0));
    return 0;
}
