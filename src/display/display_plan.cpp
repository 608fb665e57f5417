#include "display/display_plan.h"

#include <algorithm>
#include <bit>
#include <string>

#include "display/field_of_view.h"
#include "display/image_word.h"
#include "patterns/image_region.h"
#include "patterns/pattern_text.h"
#include "platform/access_guard.h"

namespace aa {
namespace {

// Match indices (in address order) of the ten multiplications by the host factor that go on
// reading the game's own constant; every other one is pointed at HorizontalScale.
constexpr uint32_t kKeptFactorMatches[] = {14, 15, 16, 18, 39, 40, 44, 45, 47, 48};

bool IsKeptFactorMatch(uint32_t index)
{
    return std::find(std::begin(kKeptFactorMatches), std::end(kKeptFactorMatches), index) !=
           std::end(kKeptFactorMatches);
}

// Builds one plan; each Plan* member searches one step's sites and records its report.
class PlanBuilder {
public:
    PlanBuilder(ImageView image, const HostResolution& resolution) : image_(image)
    {
        plan_.resolution = resolution;
        plan_.usable = resolution.found && IsUsableResolution(resolution.width, resolution.height);
        plan_.values = DeriveDisplayValues(resolution.width, resolution.height);
    }

    PatchPlan Build()
    {
        const StepStatus resolutionStatus = plan_.usable         ? StepStatus::Applied
                                            : resolution().found ? StepStatus::Unusable
                                                                 : StepStatus::MissingSite;
        Report(DisplayStep::ResolutionStores, resolutionStatus, resolution().found ? 1 : 0);
        PlanWidthHeight();
        PlanSingleSite(DisplayStep::HorizontalOffset, 2, PatchKind::AddressOperand,
                       WriteTarget::HorizontalOffset);
        PlanHostFactor();
        PlanFactorMultiplies();
        PlanFactorLoads();
        PlanContinuation();
        PlanDisplayVariable();
        PlanSingleSite(DisplayStep::FirstItemCall, 0, PatchKind::Call, WriteTarget::ScaledItemCall);
        PlanSingleSite(DisplayStep::SecondItemCall, 0, PatchKind::Call,
                       WriteTarget::ScaledItemCall);
        Report(DisplayStep::FovFactor, StepStatus::Applied, 0);
        PlanSingleSite(DisplayStep::FovSite, 2, PatchKind::AddressOperand,
                       WriteTarget::FovMultiplier);
        if (!plan_.usable) {
            WithdrawForUnusableResolution();
        }
        return std::move(plan_);
    }

private:
    const HostResolution& resolution() const { return plan_.resolution; }

    // True when `step` has been reported Applied or Unconfirmed.
    bool Succeeded(DisplayStep step) const
    {
        const StepReport* report = FindStep(plan_, step);
        return report != nullptr &&
               (report->status == StepStatus::Applied || report->status == StepStatus::Unconfirmed);
    }

    // The first step that `step` waits for and that has not succeeded, or None.
    DisplayStep UnmetDependency(DisplayStep step) const
    {
        for (const DisplayStep needed : {StepRow(step).dependsOn, StepRow(step).alsoNeeds}) {
            if (needed != DisplayStep::None && !Succeeded(needed)) {
                return needed;
            }
        }
        return DisplayStep::None;
    }

    bool DependencyMet(DisplayStep step) const
    {
        return UnmetDependency(step) == DisplayStep::None;
    }

    // Records a report; a step whose dependency did not succeed is downgraded to skipped.
    StepStatus Report(DisplayStep step, StepStatus status, uint32_t count)
    {
        const DisplayStep unmet = UnmetDependency(step);
        if (unmet != DisplayStep::None) {
            status = StepStatus::SkippedDependency;
        }
        plan_.steps.push_back({step, status, count, StepRow(step).matchesNeeded, unmet});
        return status;
    }

    void Write(DisplayStep step, uint32_t site, PatchKind kind, WriteTarget target)
    {
        plan_.writes.push_back({step, site, kind, target});
    }

    // Form A (two address loads) wins; form B (four immediates) only without form A.
    void PlanWidthHeight()
    {
        constexpr DisplayStep step = DisplayStep::WidthHeight;
        BytePattern pattern(StepRow(step).pattern, image_);
        if (!pattern.IsEmpty()) {
            plan_.widthHeightForm = WidthHeightForm::AddressLoads;
            Report(step, StepStatus::Applied, pattern.MatchCount());
            // The operands of the fld of the width (at +0) and of the height (at +16).
            Write(step, pattern.FirstMatch(2), PatchKind::AddressOperand, WriteTarget::WidthF);
            Write(step, pattern.FirstMatch(18), PatchKind::AddressOperand, WriteTarget::HeightF);
            return;
        }
        pattern = BytePattern(kWidthHeightImmediatesPattern, image_);
        if (pattern.IsEmpty()) {
            Report(step, StepStatus::MissingSite, 0);
            return;
        }
        plan_.widthHeightForm = WidthHeightForm::Immediates;
        Report(step, StepStatus::Applied, pattern.MatchCount());
        // The imm32 of the four stores (mov dword [...], imm32): width, height, width, height.
        Write(step, pattern.FirstMatch(10), PatchKind::FloatImmediate, WriteTarget::WidthF);
        Write(step, pattern.FirstMatch(16), PatchKind::FloatImmediate, WriteTarget::HeightF);
        Write(step, pattern.FirstMatch(33), PatchKind::FloatImmediate, WriteTarget::WidthF);
        Write(step, pattern.FirstMatch(39), PatchKind::FloatImmediate, WriteTarget::HeightF);
    }

    // Searches `step`'s sites and reports it. A step on the host factor's address is skipped,
    // unsearched, without it. The search stops at the matches the step needs (it finds every
    // match when the step uses all); when it found enough, onApplied(pattern, count) plans the
    // step's writes.
    template <class OnApplied>
    void PlanStep(DisplayStep step, OnApplied onApplied)
    {
        const DisplayStepRow& row = StepRow(step);
        if (row.search == StepSearch::HostFactor && !DependencyMet(step)) {
            Report(step, StepStatus::SkippedDependency, 0);
            return;
        }
        BytePattern pattern =
            row.search == StepSearch::HostFactor
                ? BytePattern(PatternTextFromBytes(row.opcode.first, row.opcode.second,
                                                   plan_.hostFactorAddress),
                              image_)
                : BytePattern(row.pattern, image_);
        const uint32_t count = row.matchesNeeded == 0
                                   ? pattern.MatchCount()
                                   : pattern.Expect(row.matchesNeeded).MatchCount();
        const StepStatus found =
            count < row.matchesNeeded ? StepStatus::MissingSite : StepStatus::Applied;
        if (Report(step, found, count) == StepStatus::Applied) {
            onApplied(pattern, count);
        }
    }

    // A step that uses the first match of its pattern and writes one site at `offset`.
    void PlanSingleSite(DisplayStep step, int32_t offset, PatchKind kind, WriteTarget target)
    {
        PlanStep(step, [&](BytePattern& pattern, uint32_t) {
            Write(step, pattern.FirstMatch(offset), kind, target);
        });
    }

    // The address of the host's horizontal factor, read from its fmul operand (50 D8 0D abs32).
    void PlanHostFactor()
    {
        PlanStep(DisplayStep::HostFactor, [&](BytePattern& pattern, uint32_t) {
            plan_.hostFactorAddress = ReadImageWord(image_, pattern.FirstMatch(3));
        });
    }

    // Every fmul of the host factor except the kept match indices.
    void PlanFactorMultiplies()
    {
        constexpr DisplayStep step = DisplayStep::FactorMultiplies;
        PlanStep(step, [&](BytePattern& pattern, uint32_t count) {
            for (uint32_t i = 0; i < count; ++i) {
                if (!IsKeptFactorMatch(i)) {
                    Write(step, pattern.Match(i).Address(2), PatchKind::AddressOperand,
                          WriteTarget::HorizontalScale);
                }
            }
        });
    }

    // The first two fld of the host factor; the search stops after two.
    void PlanFactorLoads()
    {
        constexpr DisplayStep step = DisplayStep::FactorLoads;
        PlanStep(step, [&](BytePattern& pattern, uint32_t) {
            Write(step, pattern.Match(0).Address(2), PatchKind::AddressOperand,
                  WriteTarget::HorizontalScale);
            Write(step, pattern.Match(1).Address(2), PatchKind::AddressOperand,
                  WriteTarget::HorizontalScale);
        });
    }

    // Where the item routine's prologue continues in the host.
    void PlanContinuation()
    {
        PlanStep(DisplayStep::ItemContinuation, [&](BytePattern& pattern, uint32_t) {
            plan_.continuationFound = true;
            plan_.continuationAddress = pattern.FirstMatch(0);
        });
    }

    // The display-object variable the item routine reads at its fixed address: the host's own
    // load of it must name the same address when present, and the address must lie in a
    // writable section of the image. A fault while reading the headers counts as outside.
    void PlanDisplayVariable()
    {
        BytePattern pattern(StepRow(DisplayStep::DisplayObjectVariable).pattern, image_);
        const uint32_t count = pattern.Expect(1).MatchCount();
        if (count != 0) {
            plan_.displayVariableLoad = pattern.FirstMatch(0);
            plan_.displayVariableNamed =
                ReadImageWord(image_, pattern.FirstMatch(kDisplayObjectLoadOperand));
        }
        bool writable = false;
        const uint32_t offset = kDisplayObjectVariable - image_.base;
        if (kDisplayObjectVariable >= image_.base) {
            GuardAccessViolations(
                [&] { writable = WritableSectionHolds(image_.memory, offset, 4); });
        }
        StepStatus status = StepStatus::Applied;
        if (!writable) {
            plan_.displayVariable = DisplayVariableFinding::OutsideWritable;
            status = StepStatus::Refused;
        } else if (count == 0) {
            plan_.displayVariable = DisplayVariableFinding::Unconfirmed;
            status = StepStatus::Unconfirmed;
        } else if (plan_.displayVariableNamed != kDisplayObjectVariable) {
            plan_.displayVariable = DisplayVariableFinding::OtherVariable;
            status = StepStatus::Refused;
        } else {
            plan_.displayVariable = DisplayVariableFinding::Confirmed;
        }
        Report(DisplayStep::DisplayObjectVariable, status, count);
    }

    // Without a usable resolution nothing may be written: every step that would have acted
    // now waits for the resolution stores.
    void WithdrawForUnusableResolution()
    {
        plan_.writes.clear();
        plan_.continuationFound = false;
        for (StepReport& report : plan_.steps) {
            if (report.step != DisplayStep::ResolutionStores &&
                (report.status == StepStatus::Applied ||
                 report.status == StepStatus::Unconfirmed)) {
                report.status = StepStatus::SkippedDependency;
                report.dependsOn = DisplayStep::ResolutionStores;
            }
        }
    }

    ImageView image_;
    PatchPlan plan_{};  // zero: no form, no factor address, no continuation
};

}  // namespace

PatchPlan BuildPatchPlan(ImageView image, const HostResolution& resolution)
{
    return PlanBuilder(image, resolution).Build();
}

const StepReport* FindStep(const PatchPlan& plan, DisplayStep step)
{
    for (const StepReport& report : plan.steps) {
        if (report.step == step) {
            return &report;
        }
    }
    return nullptr;
}

bool FillDisplayMetrics(const PatchPlan& plan, float fovFactor)
{
    if (!plan.usable) {
        return false;
    }
    ComputeDisplayMetrics(plan.resolution.width, plan.resolution.height);
    if (plan.continuationFound) {
        DisplayMetrics.ContinuationAddress = plan.continuationAddress;
    }
    SetFovMultiplierOnce(DisplayMetrics.AspectRatio, fovFactor);
    return true;
}

uint32_t PatchOperand(const PatchWrite& write, const PatchTargets& targets)
{
    const WriteTargetRow& row = TargetRow(write.target);
    if (row.field == nullptr) {
        return targets.scaledItemCall;
    }
    return write.kind == PatchKind::FloatImmediate
               ? std::bit_cast<uint32_t>(targets.values.*row.field)
               : targets.metricsBlock + row.offset;
}

const char* WriteTargetName(WriteTarget target)
{
    return TargetRow(target).name;
}

const char* StepStatusName(StepStatus status)
{
    switch (status) {
        case StepStatus::Applied:
            return "applied";
        case StepStatus::MissingSite:
            return "missing site";
        case StepStatus::SkippedDependency:
            return "skipped";
        case StepStatus::Unusable:
            return "unusable";
        case StepStatus::Unconfirmed:
            return "unconfirmed";
        case StepStatus::Refused:
            return "refused";
    }
    return "?";
}

}  // namespace aa
