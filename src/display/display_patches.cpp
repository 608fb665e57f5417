/*
 * Redirects the host's display code to this process's metrics block and scaled item routine. Sites
 * are found first, the block is filled from that plan, and only then is host code changed, so a
 * refused resolution leaves the host as it was. Settings are read separately, and fovFactor
 * arrives as an argument.
 */
#include "display/display_patches.h"

#include "display/display_metrics.h"
#include "display/scaled_item_call.h"
#include "patching/branch.h"
#include "patching/memory_patch.h"
#include "settings/plugin_settings.h"
#include "settings/settings_file.h"

namespace aa {
namespace {

// 32-bit address of an object of this process (the plug-in is a 32-bit module).
uint32_t Address32(const void* object)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
}

}  // namespace

RunSettings ReadRunSettings()
{
    SettingsFile settings("");
    // Any nonzero integer, negative ones included, counts as true.
    const bool skip =
        settings.ReadInteger(kSkipIntro.section, kSkipIntro.key, kSkipIntro.defaultValue) != 0;
    const float fovFactor =
        settings.ReadFloat(kFovFactor.section, kFovFactor.key, kFovFactor.defaultValue);
    return {skip, fovFactor};
}

PatchTargets ProcessPatchTargets()
{
    return {.metricsBlock = Address32(&DisplayMetrics),
            .scaledItemCall = Address32(reinterpret_cast<const void*>(&ScaledItemCall)),
            .values = DisplayMetrics};
}

void WritePatchPlan(const PatchPlan& plan, const PatchTargets& targets)
{
    for (const PatchWrite& write : plan.writes) {
        const uint32_t operand = PatchOperand(write, targets);
        // A Call site is the address of the call instruction itself; other sites are the address
        // of the 32-bit operand inside an instruction.
        if (write.kind == PatchKind::Call) {
            MakeCall(write.site, operand, true);
        } else {
            WriteMemory<uint32_t>(write.site, operand, true);
        }
    }
}

bool PlanFillAndWritePatches(ImageView image, float fovFactor)
{
    const PatchPlan plan = BuildPatchPlan(image, ReadHostResolution(image));
    if (!FillDisplayMetrics(plan, fovFactor)) {
        return false;
    }
    // The targets are gathered after the fill because sites that take immediates need this run's
    // values, such as 2560.0f for a width of 2560.
    WritePatchPlan(plan, ProcessPatchTargets());
    return true;
}

}  // namespace aa
