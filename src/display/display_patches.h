// The patch routine's body: reads the settings, plans the display patch set over the host
// image, fills DisplayMetrics and writes the plan. ApplyDisplayPatches (startup/entry_exits.S),
// which the host's entry routine jumps to, calls PatchAndChooseExit and takes the exit it
// chooses.
#pragma once

#include "display/display_plan.h"
#include "patterns/byte_pattern.h"

extern "C" {
// Reads the settings and runs the whole patch set over the host once. Returns 1 when the entry routine's body is to
// be skipped ("SkipIntro" non-zero, the default) and 0 when it is to run. Never throws; by
// the time it returns the settings file and every pattern are released.
int PatchAndChooseExit(void);
}

namespace aa {

// Where the plan's targets live in this process: the fields of DisplayMetrics, their current
// values for the immediates, and ScaledItemCall.
PatchTargets ProcessPatchTargets();

// Writes every planned site in order, under lifted protection.
void WritePatchPlan(const PatchPlan& plan, const PatchTargets& targets);

// Every step of the patch set over `image`: build the plan, fill the block, then write it. Returns false, having written
// nothing into the host or the block, when the resolution is not usable.
bool PlanFillAndWritePatches(ImageView image, float fovFactor);

}  // namespace aa
