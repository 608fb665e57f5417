#include "display/display_plan.h"

#include <algorithm>
#include <bit>
#include <string>

#include "display/display_object_variable.h"
#include "display/field_of_view.h"
#include "display/image_word.h"
#include "patterns/access_guard.h"
#include "patterns/image_region.h"
#include "patterns/pattern_text.h"

namespace aa {
namespace {

constexpr const char* kWidthHeightLoads = "D9 05 ? ? ? ? 8B 44 24 04 8B 4C 24";
constexpr const char* kWidthHeightImmediates = "8B 44 24 04 8B 4C 24 08 C7 00 00 00 80";
constexpr const char* kOffsetLoad = "D9 05 ? ? ? ? 56 8B F1 8B 86";
constexpr const char* kFactorMultiply = "50 D8 0D ? ? ? ? D9 5C 24 20 DB 47 0C";
constexpr const char* kContinuation = "D8 C9 D9 44 24 0C D8 0D ? ? ? ? 75";
constexpr const char* kFirstItemCall = "E8 ? ? ? ? EB 04 DD D8 DD D8";
constexpr const char* kSecondItemCall = "E8 ? ? ? ? D9 44 24 24 0F B6 4E";
constexpr const char* kFovMultiply = "D8 0D ? ? ? ? 55 8B EF 2B DD C1 FB 02 8D 68 01 3B EB";

// Multiplications by the host factor that must keep the host's own constant, by match index.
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
        Report(2, resolutionStatus, resolution().found ? 1 : 0, 1);
        PlanWidthHeight();
        PlanSingleSite(4, kOffsetLoad, 2, PatchKind::AddressOperand, PatchTarget::HorizontalOffset, 0);
        const bool factorFound = PlanHostFactor();
        PlanFactorMultiplies(factorFound);
        PlanFactorLoads(factorFound);
        PlanContinuation();
        PlanDisplayVariable();
        // The item calls need the continuation and then the display-object variable.
        const uint8_t itemCallsNeed = Succeeded(8) ? kDisplayVariableStep : 8;
        PlanSingleSite(9, kFirstItemCall, 0, PatchKind::Call, PatchTarget::ScaledItemCall, itemCallsNeed);
        PlanSingleSite(10, kSecondItemCall, 0, PatchKind::Call, PatchTarget::ScaledItemCall, itemCallsNeed);
        Report(11, StepStatus::Applied, 0, 0);
        PlanSingleSite(12, kFovMultiply, 2, PatchKind::AddressOperand, PatchTarget::FovMultiplier, 0);
        if (!plan_.usable) {
            WithdrawForUnusableResolution();
        }
        return std::move(plan_);
    }

private:
    const HostResolution& resolution() const { return plan_.resolution; }

    // True when `step` has been reported Applied or Unconfirmed.
    bool Succeeded(uint8_t step) const
    {
        const StepReport* report = FindStep(plan_, step);
        return report != nullptr &&
               (report->status == StepStatus::Applied || report->status == StepStatus::Unconfirmed);
    }

    // Records a report; a step whose dependency did not succeed is downgraded to skipped.
    StepStatus Report(uint8_t step, StepStatus status, uint32_t count, uint32_t needed, uint8_t dependsOn = 0)
    {
        if (dependsOn != 0 && !Succeeded(dependsOn)) {
            status = StepStatus::SkippedDependency;
        }
        plan_.steps.push_back({step, status, count, needed, status == StepStatus::SkippedDependency ? dependsOn : uint8_t{0}});
        return status;
    }

    void Write(uint8_t step, uint32_t site, PatchKind kind, PatchTarget target)
    {
        plan_.writes.push_back({step, site, kind, target});
    }

    // Step 3: form A (two address loads) wins; form B (four immediates) only without form A.
    void PlanWidthHeight()
    {
        BytePattern pattern(kWidthHeightLoads, image_);
        if (!pattern.IsEmpty()) {
            plan_.widthHeightForm = WidthHeightForm::AddressLoads;
            Report(3, StepStatus::Applied, pattern.MatchCount(), 1);
            Write(3, pattern.FirstMatch(2), PatchKind::AddressOperand, PatchTarget::WidthF);
            Write(3, pattern.FirstMatch(18), PatchKind::AddressOperand, PatchTarget::HeightF);
            return;
        }
        pattern = BytePattern(kWidthHeightImmediates, image_);
        if (pattern.IsEmpty()) {
            Report(3, StepStatus::MissingSite, 0, 1);
            return;
        }
        plan_.widthHeightForm = WidthHeightForm::Immediates;
        Report(3, StepStatus::Applied, pattern.MatchCount(), 1);
        Write(3, pattern.FirstMatch(10), PatchKind::FloatImmediate, PatchTarget::WidthF);
        Write(3, pattern.FirstMatch(16), PatchKind::FloatImmediate, PatchTarget::HeightF);
        Write(3, pattern.FirstMatch(33), PatchKind::FloatImmediate, PatchTarget::WidthF);
        Write(3, pattern.FirstMatch(39), PatchKind::FloatImmediate, PatchTarget::HeightF);
    }

    // A step that uses the first match of `text` and writes one site at `offset`.
    void PlanSingleSite(uint8_t step, const char* text, int32_t offset, PatchKind kind, PatchTarget target,
                        uint8_t dependsOn)
    {
        BytePattern pattern(text, image_);
        const uint32_t count = pattern.Expect(1).MatchCount();
        if (Report(step, count == 0 ? StepStatus::MissingSite : StepStatus::Applied, count, 1, dependsOn) ==
            StepStatus::Applied) {
            Write(step, pattern.FirstMatch(offset), kind, target);
        }
    }

    // Step 5: the address of the host's horizontal factor, read from its fmul operand.
    bool PlanHostFactor()
    {
        BytePattern pattern(kFactorMultiply, image_);
        const uint32_t count = pattern.Expect(1).MatchCount();
        Report(5, count == 0 ? StepStatus::MissingSite : StepStatus::Applied, count, 1);
        if (count == 0) {
            return false;
        }
        plan_.hostFactorAddress = ReadImageWord(image_, pattern.FirstMatch(3));
        return true;
    }

    // Step 6: every fmul of the host factor except the kept match indices.
    void PlanFactorMultiplies(bool factorFound)
    {
        if (!factorFound) {
            Report(6, StepStatus::SkippedDependency, 0, 0, 5);
            return;
        }
        BytePattern pattern(PatternTextFromBytes(0xD8, 0x0D, plan_.hostFactorAddress), image_);
        const uint32_t count = pattern.MatchCount();
        Report(6, StepStatus::Applied, count, 0);
        for (uint32_t i = 0; i < count; ++i) {
            if (!IsKeptFactorMatch(i)) {
                Write(6, pattern.Match(i).Address(2), PatchKind::AddressOperand, PatchTarget::HorizontalScale);
            }
        }
    }

    // Step 7: the first two fld of the host factor; the search stops after two.
    void PlanFactorLoads(bool factorFound)
    {
        if (!factorFound) {
            Report(7, StepStatus::SkippedDependency, 0, 2, 5);
            return;
        }
        BytePattern pattern(PatternTextFromBytes(0xD9, 0x05, plan_.hostFactorAddress), image_);
        const uint32_t count = pattern.Expect(2).MatchCount();
        if (Report(7, count < 2 ? StepStatus::MissingSite : StepStatus::Applied, count, 2) == StepStatus::Applied) {
            Write(7, pattern.Match(0).Address(2), PatchKind::AddressOperand, PatchTarget::HorizontalScale);
            Write(7, pattern.Match(1).Address(2), PatchKind::AddressOperand, PatchTarget::HorizontalScale);
        }
    }

    // Step 8: where the item routine's prologue continues in the host.
    void PlanContinuation()
    {
        BytePattern pattern(kContinuation, image_);
        const uint32_t count = pattern.Expect(1).MatchCount();
        Report(8, count == 0 ? StepStatus::MissingSite : StepStatus::Applied, count, 1);
        if (count != 0) {
            plan_.continuationFound = true;
            plan_.continuationAddress = pattern.FirstMatch(0);
        }
    }

    // The display-object variable the item routine reads at its fixed address: the host's own
    // load of it must name the same address when present, and the address must lie in a
    // writable section of the image. A fault while reading the headers counts as outside.
    void PlanDisplayVariable()
    {
        BytePattern pattern(kDisplayObjectLoad, image_);
        const uint32_t count = pattern.Expect(1).MatchCount();
        if (count != 0) {
            plan_.displayVariableLoad = pattern.FirstMatch(0);
            plan_.displayVariableNamed = ReadImageWord(image_, pattern.FirstMatch(kDisplayObjectLoadOperand));
        }
        bool writable = false;
        const uint32_t offset = kDisplayObjectVariable - image_.base;
        if (kDisplayObjectVariable >= image_.base) {
            GuardAccessViolations([&] { writable = WritableSectionHolds(image_.memory, offset, 4); });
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
        Report(kDisplayVariableStep, status, count, 1);
    }

    // Without a usable resolution nothing may be written: every step that would have acted
    // now waits for step 2.
    void WithdrawForUnusableResolution()
    {
        plan_.writes.clear();
        plan_.continuationFound = false;
        for (StepReport& report : plan_.steps) {
            if (report.step != 2 && (report.status == StepStatus::Applied || report.status == StepStatus::Unconfirmed)) {
                report.status = StepStatus::SkippedDependency;
                report.dependsOn = 2;
            }
        }
    }

    ImageView image_;
    PatchPlan plan_{};  // zero: no form, no factor address, no continuation
};

}  // namespace

PatchPlan PlanDisplayPatches(ImageView image, const HostResolution& resolution)
{
    return PlanBuilder(image, resolution).Build();
}

const StepReport* FindStep(const PatchPlan& plan, uint8_t step)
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
    if (write.kind == PatchKind::FloatImmediate) {
        return std::bit_cast<uint32_t>(write.target == PatchTarget::WidthF ? targets.widthValue : targets.heightValue);
    }
    switch (write.target) {
    case PatchTarget::WidthF: return targets.widthF;
    case PatchTarget::HeightF: return targets.heightF;
    case PatchTarget::HorizontalOffset: return targets.horizontalOffset;
    case PatchTarget::HorizontalScale: return targets.horizontalScale;
    case PatchTarget::FovMultiplier: return targets.fovMultiplier;
    case PatchTarget::ScaledItemCall: return targets.scaledItemCall;
    }
    return 0;
}

const char* PatchTargetName(PatchTarget target)
{
    switch (target) {
    case PatchTarget::WidthF: return "WidthF";
    case PatchTarget::HeightF: return "HeightF";
    case PatchTarget::HorizontalOffset: return "HorizontalOffset";
    case PatchTarget::HorizontalScale: return "HorizontalScale";
    case PatchTarget::FovMultiplier: return "FovMultiplier";
    case PatchTarget::ScaledItemCall: return "ScaledItemCall";
    }
    return "?";
}

}  // namespace aa
