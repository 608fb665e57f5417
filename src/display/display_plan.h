// The display patch set as data: every host site to rewrite, in application order, worked
// out from the host image before anything is written. The plug-in applies the plan; a checker
// prints the same plan, so what it reports is what the plug-in does.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "display/display_metrics.h"
#include "display/display_steps.h"
#include "patterns/byte_pattern.h"

namespace aa {

// How the 4 or 5 bytes at a site are rewritten.
enum class PatchKind : uint8_t {
    AddressOperand,  // 4-byte absolute address of a DisplayMetrics field
    FloatImmediate,  // the 4 bytes of a DisplayMetrics field's current value
    Call,            // 5-byte relative call (E8 rel32)
};

// What a write refers to: a field of the metrics block, or the plug-in's item routine;
// resolved to addresses and values only when the plan is applied.
enum class WriteTarget : uint8_t {
    WidthF,
    HeightF,
    HorizontalOffset,
    HorizontalScale,
    FovMultiplier,
    ScaledItemCall
};

// One row per target, in the enumeration's order: its name, and for a field of the metrics
// block the field and its offset in the block (an address operand names the block's address
// plus the offset, a float immediate holds the field's value).
struct WriteTargetRow {
    WriteTarget target;
    const char* name;
    float DisplayMetricsBlock::*field;  // null for the item routine
    uint32_t offset;
};

// clang-format off
inline constexpr WriteTargetRow kWriteTargets[] = {
    {WriteTarget::WidthF,           "WidthF",           &DisplayMetricsBlock::WidthF,           offsetof(DisplayMetricsBlock, WidthF)},
    {WriteTarget::HeightF,          "HeightF",          &DisplayMetricsBlock::HeightF,          offsetof(DisplayMetricsBlock, HeightF)},
    {WriteTarget::HorizontalOffset, "HorizontalOffset", &DisplayMetricsBlock::HorizontalOffset, offsetof(DisplayMetricsBlock, HorizontalOffset)},
    {WriteTarget::HorizontalScale,  "HorizontalScale",  &DisplayMetricsBlock::HorizontalScale,  offsetof(DisplayMetricsBlock, HorizontalScale)},
    {WriteTarget::FovMultiplier,    "FovMultiplier",    &DisplayMetricsBlock::FovMultiplier,    offsetof(DisplayMetricsBlock, FovMultiplier)},
    {WriteTarget::ScaledItemCall,   "ScaledItemCall",   nullptr,                                0},
};
// clang-format on

constexpr const WriteTargetRow& TargetRow(WriteTarget target)
{
    return kWriteTargets[static_cast<size_t>(target)];
}

// The rows stand in the enumeration's order, and each field's offset is that field's.
constexpr bool WriteTargetTableIsConsistent()
{
    DisplayMetricsBlock block{};
    uint32_t mark = 1;
    for (const WriteTargetRow& row : kWriteTargets) {
        if (row.field != nullptr) {
            block.*row.field = std::bit_cast<float>(mark++);
        }
    }
    const auto words = std::bit_cast<std::array<uint32_t, sizeof block / 4>>(block);
    for (size_t i = 0; i < std::size(kWriteTargets); ++i) {
        const WriteTargetRow& row = kWriteTargets[i];
        if (static_cast<size_t>(row.target) != i ||
            (row.field != nullptr &&
             (row.offset % 4 != 0 || row.offset / 4 >= words.size() ||
              words[row.offset / 4] != std::bit_cast<uint32_t>(block.*row.field)))) {
            return false;
        }
    }
    return std::size(kWriteTargets) == static_cast<size_t>(WriteTarget::ScaledItemCall) + 1;
}
static_assert(WriteTargetTableIsConsistent());

struct PatchWrite {
    DisplayStep step;
    uint32_t site;  // host address of the first byte written
    PatchKind kind;
    WriteTarget target;
};

enum class StepStatus : uint8_t {
    Applied,            // every site the step uses was found; its writes are in the plan
    MissingSite,        // the step's pattern has fewer matches than it uses; it writes nothing
    SkippedDependency,  // an earlier step it needs did not succeed; it writes nothing
    Unusable,           // resolution stores only: the resolution was read but cannot drive the host
    Unconfirmed,        // its site is absent, but what it confirms holds as far as can be seen:
                        // the steps that need it go ahead
    Refused,  // the host contradicts what the steps that need it rely on: they write nothing
};

// What the display-object variable step found of the variable the item routine reads at its
// fixed address.
enum class DisplayVariableFinding : uint8_t {
    Confirmed,        // the host's own load names it, and it lies in a writable section
    Unconfirmed,      // the host's load is absent; it lies in a writable section
    OtherVariable,    // the host's load names another variable
    OutsideWritable,  // it lies outside every writable section of the image
};

// Which of the host's two width/height forms the width-and-height step found.
enum class WidthHeightForm : uint8_t { None, AddressLoads, Immediates };

struct StepReport {
    DisplayStep step;
    StepStatus status;
    uint32_t matchCount;     // matches the step's search found (at most its limit)
    uint32_t matchesNeeded;  // matches the step uses; 0 for a step that uses every match
    DisplayStep dependsOn;   // for SkippedDependency: the step it waited for, else None
};

struct PatchPlan {
    HostResolution resolution;
    bool usable;                  // the resolution was found and gives finite, meaningful values
    DerivedDisplayValues values;  // what the metrics block will hold (meaningful when usable)
    WidthHeightForm widthHeightForm;
    uint32_t hostFactorAddress;  // the host-factor step's read; 0 when its site is missing
    bool continuationFound;
    uint32_t continuationAddress;  // the item-continuation step's site
    DisplayVariableFinding displayVariable;
    uint32_t displayVariableLoad;    // the host's load of it (0 when absent)
    uint32_t displayVariableNamed;   // the variable that load names (0 when absent)
    std::vector<StepReport> steps;   // one per row of kDisplaySteps, in order
    std::vector<PatchWrite> writes;  // in application order; empty unless usable
};

// Searches every site over `image`, reading the host only (the host factor's address is read
// through the view). `resolution` normally comes from ReadHostResolution.
PatchPlan BuildPatchPlan(ImageView image, const HostResolution& resolution);

// The report of `step`, or nullptr when the plan has none for it.
const StepReport* FindStep(const PatchPlan& plan, DisplayStep step);

// Fills the metrics block for a usable plan in the order the host may rely on: Width to
// HorizontalOffset, then ContinuationAddress (when found), then FovMultiplier once per process.
// Does nothing for an unusable plan, so a bad later run never spoils values the host already
// reads. Returns plan.usable.
bool FillDisplayMetrics(const PatchPlan& plan, float fovFactor);

// Where the targets live in the process, and the block's values that float immediates take.
struct PatchTargets {
    uint32_t metricsBlock;    // the address of the DisplayMetricsBlock
    uint32_t scaledItemCall;  // the address of the plug-in's item routine
    DisplayMetricsBlock values;
};

// The 32-bit value a write puts at its site: the field address, the float's bits, or for a
// call the destination address.
uint32_t PatchOperand(const PatchWrite& write, const PatchTargets& targets);

const char* WriteTargetName(WriteTarget target);

// The status as the checker and the benchmark print it ("applied", "missing site", ...).
const char* StepStatusName(StepStatus status);

}  // namespace aa
