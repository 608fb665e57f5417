#include "startup/patch_routine.h"

#include "display/display_patches.h"
#include "patterns/byte_pattern.h"
#include "startup/two_byte_site.h"

// Called from the entry piece on the host's stack, which need not be 16-byte aligned.
extern "C" __attribute__((force_align_arg_pointer)) int PatchAndChooseExit(void)
{
    // Without settings the defaults hold: skip the entry routine. An allocation failure while
    // planning ends the run before the first write; the host still leaves by its exit.
    bool skip = true;
    try {
        aa::WriteTwoByteSiteOnce();  // when it appeared only after the hand-over
        const aa::RunSettings settings = aa::ReadRunSettings();
        skip = settings.skipEntryRoutine;
        aa::PlanFillAndWritePatches(aa::HostImageView(), settings.fovFactor);
    } catch (...) {
    }
    return skip ? 1 : 0;
}
