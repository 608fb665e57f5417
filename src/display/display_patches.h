// The display patch set applied in this process: reads the settings, plans the patch set over
// the host image, fills DisplayMetrics and writes the plan. Start-up's patch routine
// (startup/patch_routine.h) runs it when the host enters its entry routine.
#pragma once

#include "display/display_plan.h"
#include "patterns/byte_pattern.h"

namespace aa {

struct RunSettings {
    bool skipEntryRoutine;
    float fovFactor;
};

// Step 1: opens the settings file next to the plug-in and reads both settings in order.
RunSettings ReadRunSettings();

// Where the plan's targets live in this process: the fields of DisplayMetrics, their current
// values for the immediates, and ScaledItemCall.
PatchTargets ProcessPatchTargets();

// Writes every planned site in order, under lifted protection.
void WritePatchPlan(const PatchPlan& plan, const PatchTargets& targets);

// Every step of the patch set over `image`: build the plan, fill the block, then write it. Returns false, having written
// nothing into the host or the block, when the resolution is not usable.
bool PlanFillAndWritePatches(ImageView image, float fovFactor);

}  // namespace aa
