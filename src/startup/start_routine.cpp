#include "startup/start_routine.h"

#include "patching/branch.h"
#include "patching/memory_patch.h"
#include "patterns/byte_pattern.h"
#include "platform/threads.h"
#include "startup/entry_exits.h"

uint32_t EntryRoutineAddress = 0;

namespace aa {

void InstallEntryRedirect(uint32_t routineAddress)
{
    // From here on host code jumps into this module and reads its data: it must never unload.
    PinModuleContaining(reinterpret_cast<const void*>(&InstallEntryRedirect));

    EntryRoutineAddress = routineAddress;
    MakeJump(routineAddress, reinterpret_cast<uintptr_t>(&ApplyDisplayPatches), true);

    BytePattern twoByteSite(kTwoByteSitePattern);
    if (!twoByteSite.IsEmpty()) {
        WriteMemory<uint16_t>(twoByteSite.Match(0).Address(kTwoByteSiteOffset), 0x9090, true);
    }
}

}  // namespace aa

__attribute__((force_align_arg_pointer)) unsigned long __stdcall StartRoutine(void* deferred)
{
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
        for (;;) {
            entry.ClearMatches();
            if (!entry.Expect(1).IsEmpty()) {
                break;
            }
            aa::YieldTimeSlice();
        }
    }
    aa::InstallEntryRedirect(entry.FirstMatch(0));
    return 0;
}
