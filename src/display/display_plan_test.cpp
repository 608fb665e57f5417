#include "display/display_plan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>
#include <string>

#include "../../tests/support/display_sites.h"

namespace aa {
namespace {

using test::Form;
using test::HostLayout;
using test::HostSites;
using test::PlaceHost;
using test::SiteImage;

// Addresses standing in for the plug-in's fields and routine (32-bit in both builds).
const PatchTargets kTargets = {0x7FF00008, 0x7FF0000C, 0x7FF00018, 0x7FF00014, 0x7FF00020, 0x7FE01000, 0.0f, 0.0f};

PatchTargets TargetsFor(const PatchPlan& plan)
{
    PatchTargets t = kTargets;
    t.widthValue = plan.values.widthF;
    t.heightValue = plan.values.heightF;
    return t;
}

// Applies the plan to the buffer as the plug-in does to the host: 4-byte operands, E8 calls.
void ApplyToImage(const PatchPlan& plan, SiteImage& image)
{
    const PatchTargets targets = TargetsFor(plan);
    for (const PatchWrite& w : plan.writes) {
        const uint32_t operand = PatchOperand(w, targets);
        if (w.kind == PatchKind::Call) {
            image.bytes()[w.site - image.base()] = 0xE8;
            image.Put32(w.site + 1, operand - (w.site + 5));
        } else {
            image.Put32(w.site, operand);
        }
    }
}

PatchPlan Plan(const SiteImage& image)
{
    const ImageView view{image.memory(), image.base()};
    return PlanDisplayPatches(view, ReadHostResolution(view));
}

StepStatus StatusOf(const PatchPlan& plan, uint8_t step)
{
    const StepReport* report = FindStep(plan, step);
    EXPECT_NE(report, nullptr) << "no report for step " << int(step);
    return report ? report->status : StepStatus::MissingSite;
}

std::vector<PatchWrite> WritesOf(const PatchPlan& plan, uint8_t step)
{
    std::vector<PatchWrite> writes;
    for (const PatchWrite& w : plan.writes) {
        if (w.step == step) {
            writes.push_back(w);
        }
    }
    return writes;
}

void ExpectWrite(const PatchWrite& w, uint32_t site, PatchKind kind, PatchTarget target)
{
    EXPECT_EQ(w.site, site);
    EXPECT_EQ(w.kind, kind);
    EXPECT_EQ(w.target, target) << PatchTargetName(w.target);
}

TEST(PlanDisplayPatches, FullHostInStepOrder)
{
    SiteImage image;
    const HostSites s = PlaceHost(image, {});
    const PatchPlan plan = Plan(image);

    ASSERT_TRUE(plan.usable);
    EXPECT_EQ(plan.resolution.width, 1920);
    EXPECT_EQ(plan.resolution.height, 1080);
    EXPECT_EQ(plan.hostFactorAddress, image.HostFactor());
    EXPECT_TRUE(plan.continuationFound);
    EXPECT_EQ(plan.continuationAddress, s.continuation);
    EXPECT_EQ(plan.widthHeightForm, WidthHeightForm::AddressLoads);
    for (uint8_t step = 2; step <= 12; ++step) {
        EXPECT_EQ(StatusOf(plan, step), StepStatus::Applied) << int(step);
    }
    EXPECT_EQ(StatusOf(plan, kDisplayVariableStep), StepStatus::Applied);
    EXPECT_EQ(plan.displayVariable, DisplayVariableFinding::Confirmed);
    EXPECT_EQ(plan.displayVariableLoad, s.displayObjectLoad);
    // Steps are reported in the order they run (the display-object variable before the item
    // calls that need it) and writes never go backwards in step order.
    std::vector<uint8_t> order;
    for (const StepReport& report : plan.steps) {
        order.push_back(report.step);
    }
    EXPECT_EQ(order, (std::vector<uint8_t>{2, 3, 4, 5, 6, 7, 8, kDisplayVariableStep, 9, 10, 11, 12}));
    for (size_t i = 1; i < plan.writes.size(); ++i) {
        EXPECT_LE(plan.writes[i - 1].step, plan.writes[i].step);
    }

    const auto step3 = WritesOf(plan, 3);
    ASSERT_EQ(step3.size(), 2u);
    ExpectWrite(step3[0], s.formA + 2, PatchKind::AddressOperand, PatchTarget::WidthF);
    ExpectWrite(step3[1], s.formA + 18, PatchKind::AddressOperand, PatchTarget::HeightF);
    const auto step4 = WritesOf(plan, 4);
    ASSERT_EQ(step4.size(), 1u);
    ExpectWrite(step4[0], s.offset + 2, PatchKind::AddressOperand, PatchTarget::HorizontalOffset);
    EXPECT_TRUE(WritesOf(plan, 5).empty());
    const auto step7 = WritesOf(plan, 7);
    ASSERT_EQ(step7.size(), 2u);
    ExpectWrite(step7[0], s.loads[0] + 2, PatchKind::AddressOperand, PatchTarget::HorizontalScale);
    ExpectWrite(step7[1], s.loads[1] + 2, PatchKind::AddressOperand, PatchTarget::HorizontalScale);
    EXPECT_EQ(FindStep(plan, 7)->matchCount, 2u) << "the fld search stops after two matches";
    EXPECT_TRUE(WritesOf(plan, 8).empty());
    const auto step9 = WritesOf(plan, 9);
    ASSERT_EQ(step9.size(), 1u);
    ExpectWrite(step9[0], s.firstCall, PatchKind::Call, PatchTarget::ScaledItemCall);
    const auto step10 = WritesOf(plan, 10);
    ASSERT_EQ(step10.size(), 1u);
    ExpectWrite(step10[0], s.secondCall, PatchKind::Call, PatchTarget::ScaledItemCall);
    const auto step12 = WritesOf(plan, 12);
    ASSERT_EQ(step12.size(), 1u);
    ExpectWrite(step12[0], s.fov + 2, PatchKind::AddressOperand, PatchTarget::FovMultiplier);
}

TEST(PlanDisplayPatches, FactorMultipliesFollowTheKeptIndexList)
{
    const std::set<uint32_t> kept = {14, 15, 16, 18, 39, 40, 44, 45, 47, 48};
    // 10 sites: none kept; 15: only index 14 kept; 49 and 52: the whole list kept.
    const uint32_t siteCounts[] = {52, 49, 15, 10};
    for (const uint32_t multiplies : siteCounts) {
        SCOPED_TRACE(std::to_string(multiplies) + " fmul sites");
        SiteImage image;
        HostLayout layout;
        layout.factorMultiplies = multiplies;
        const HostSites s = PlaceHost(image, layout);
        const PatchPlan plan = Plan(image);
        EXPECT_EQ(FindStep(plan, 6)->matchCount, multiplies);
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < multiplies; ++i) {
            if (!kept.count(i)) {
                expected.push_back(s.multiplies[i] + 2);
            }
        }
        std::vector<uint32_t> written;
        for (const PatchWrite& w : WritesOf(plan, 6)) {
            EXPECT_EQ(w.kind, PatchKind::AddressOperand);
            EXPECT_EQ(w.target, PatchTarget::HorizontalScale);
            written.push_back(w.site);
        }
        EXPECT_EQ(written, expected);
    }
}

TEST(PlanDisplayPatches, FiftyTwoSitesKeepExactlyTheTenListedOnTheHostConstant)
{
    SiteImage image;
    const HostSites s = PlaceHost(image, {});
    ApplyToImage(Plan(image), image);
    std::set<uint32_t> keptIndices;
    for (uint32_t i = 0; i < s.multiplies.size(); ++i) {
        const uint32_t operand = image.Get32(s.multiplies[i] + 2);
        if (operand == image.HostFactor()) {
            keptIndices.insert(i);
        } else {
            EXPECT_EQ(operand, kTargets.horizontalScale) << "fmul " << i;
        }
    }
    EXPECT_EQ(keptIndices, (std::set<uint32_t>{14, 15, 16, 18, 39, 40, 44, 45, 47, 48}));
    EXPECT_EQ(image.Get32(s.loads[0] + 2), kTargets.horizontalScale);
    EXPECT_EQ(image.Get32(s.loads[1] + 2), kTargets.horizontalScale);
    EXPECT_EQ(image.Get32(s.loads[2] + 2), image.HostFactor()) << "only the first two fld change";
}

TEST(PlanDisplayPatches, FieldOfViewSiteEndsOnFovMultiplierAfterTheFactorStep)
{
    SiteImage image;
    HostLayout layout;
    layout.fovUsesHostFactor = true;
    const HostSites s = PlaceHost(image, layout);
    const PatchPlan plan = Plan(image);
    bool factorStepWroteIt = false;
    for (const PatchWrite& w : WritesOf(plan, 6)) {
        factorStepWroteIt = factorStepWroteIt || w.site == s.fov + 2;
    }
    EXPECT_TRUE(factorStepWroteIt);
    ApplyToImage(plan, image);
    EXPECT_EQ(image.Get32(s.fov + 2), kTargets.fovMultiplier);
}

TEST(PlanDisplayPatches, WidthHeightForms)
{
    const struct {
        Form form;
        WidthHeightForm expected;
        StepStatus status;
    } cases[] = {
        {Form::AddressLoads, WidthHeightForm::AddressLoads, StepStatus::Applied},
        {Form::Immediates, WidthHeightForm::Immediates, StepStatus::Applied},
        {Form::Both, WidthHeightForm::AddressLoads, StepStatus::Applied},
        {Form::Neither, WidthHeightForm::None, StepStatus::MissingSite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.form));
        SiteImage image;
        HostLayout layout;
        layout.form = c.form;
        layout.width = 2560;
        const HostSites s = PlaceHost(image, layout);
        const std::vector<uint8_t> formBBefore =
            s.formB ? std::vector<uint8_t>(&image.memory()[s.formB - image.base()],
                                           &image.memory()[s.formB - image.base() + 43])
                    : std::vector<uint8_t>();
        const PatchPlan plan = Plan(image);
        EXPECT_EQ(plan.widthHeightForm, c.expected);
        EXPECT_EQ(StatusOf(plan, 3), c.status);
        const auto writes = WritesOf(plan, 3);
        ApplyToImage(plan, image);
        switch (c.expected) {
        case WidthHeightForm::AddressLoads:
            EXPECT_EQ(writes.size(), 2u);
            EXPECT_EQ(image.Get32(s.formA + 2), kTargets.widthF);
            EXPECT_EQ(image.Get32(s.formA + 18), kTargets.heightF);
            break;
        case WidthHeightForm::Immediates:
            ASSERT_EQ(writes.size(), 4u);
            for (const PatchWrite& w : writes) {
                EXPECT_EQ(w.kind, PatchKind::FloatImmediate);
            }
            EXPECT_EQ(image.Get32(s.formB + 10), std::bit_cast<uint32_t>(2560.0f));
            EXPECT_EQ(image.Get32(s.formB + 16), std::bit_cast<uint32_t>(1080.0f));
            EXPECT_EQ(image.Get32(s.formB + 33), std::bit_cast<uint32_t>(2560.0f));
            EXPECT_EQ(image.Get32(s.formB + 39), std::bit_cast<uint32_t>(1080.0f));
            break;
        case WidthHeightForm::None:
            EXPECT_TRUE(writes.empty());
            break;
        }
        if (c.form == Form::Both) {
            EXPECT_EQ(std::vector<uint8_t>(&image.memory()[s.formB - image.base()],
                                           &image.memory()[s.formB - image.base() + 43]),
                      formBBefore)
                << "form B stays untouched while form A is present";
        }
    }
}

// Each missing site: what the step and its dependants report, and that nothing else changes.
TEST(PlanDisplayPatches, MissingSitesSkipTheirStepAndItsDependants)
{
    struct MissingCase {
        const char* name;
        void (*remove)(HostLayout&);
        std::set<uint8_t> missing;
        std::set<uint8_t> skipped;
    };
    const MissingCase cases[] = {
        {"offset load", [](HostLayout& l) { l.offset = false; }, {4}, {}},
        {"factor site", [](HostLayout& l) { l.factorSite = false; }, {5}, {6, 7}},
        {"one fld only", [](HostLayout& l) { l.factorLoads = 1; }, {7}, {}},
        {"no fld", [](HostLayout& l) { l.factorLoads = 0; }, {7}, {}},
        {"continuation", [](HostLayout& l) { l.continuation = false; }, {8}, {9, 10}},
        {"first item call", [](HostLayout& l) { l.firstCall = false; }, {9}, {}},
        {"second item call", [](HostLayout& l) { l.secondCall = false; }, {10}, {}},
        {"field of view", [](HostLayout& l) { l.fov = false; }, {12}, {}},
        {"continuation and first call", [](HostLayout& l) { l.continuation = false, l.firstCall = false; }, {8}, {9, 10}},
    };
    SiteImage fullImage;
    PlaceHost(fullImage, {});
    const PatchPlan full = Plan(fullImage);
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SiteImage image;
        HostLayout layout;
        c.remove(layout);
        PlaceHost(image, layout);
        const PatchPlan plan = Plan(image);
        EXPECT_TRUE(plan.usable);
        for (uint8_t step = 2; step <= 12; ++step) {
            const StepStatus expected = c.missing.count(step)   ? StepStatus::MissingSite
                                        : c.skipped.count(step) ? StepStatus::SkippedDependency
                                                                : StepStatus::Applied;
            EXPECT_EQ(StatusOf(plan, step), expected) << "step " << int(step);
            if (expected == StepStatus::Applied) {
                EXPECT_EQ(WritesOf(plan, step).size(), WritesOf(full, step).size()) << "step " << int(step);
            } else {
                EXPECT_TRUE(WritesOf(plan, step).empty()) << "step " << int(step);
            }
        }
        for (uint8_t step : c.skipped) {
            EXPECT_EQ(FindStep(plan, step)->dependsOn, step <= 7 ? 5 : 8);
        }
        EXPECT_EQ(plan.continuationFound, layout.continuation);
        // Every write lands on bytes that a placed site holds (none through a missing match).
        for (const PatchWrite& w : plan.writes) {
            EXPECT_NE(image.Get8(w.site), 0xCC) << std::hex << w.site;
        }
    }
}

TEST(PlanDisplayPatches, ItemCallsOnlyWhereTheDisplayObjectVariableHolds)
{
    constexpr uint32_t kVariable = SiteImage::kDisplayVariable;
    constexpr uint32_t kSectionStart = (kVariable - 0x400000) & ~0xFFFu;  // as the image lays it out
    constexpr uint32_t kReadOnly = 0x40000080;                            // uninitialised | read
    const struct {
        const char* name;
        uint32_t load;                            // the variable the host's load names; 0: no load
        uint32_t sectionStart, sectionSize, flags;  // the section meant to span the variable
        DisplayVariableFinding finding;
        StepStatus status;
    } cases[] = {
        {"load names it", kVariable, kSectionStart, 0x1000, SiteImage::kUninitialisedData,
         DisplayVariableFinding::Confirmed, StepStatus::Applied},
        {"no load", 0, kSectionStart, 0x1000, SiteImage::kUninitialisedData, DisplayVariableFinding::Unconfirmed,
         StepStatus::Unconfirmed},
        {"load names another variable", kVariable + 4, kSectionStart, 0x1000, SiteImage::kUninitialisedData,
         DisplayVariableFinding::OtherVariable, StepStatus::Refused},
        {"section not writable", kVariable, kSectionStart, 0x1000, kReadOnly, DisplayVariableFinding::OutsideWritable,
         StepStatus::Refused},
        {"section ends before it", kVariable, kSectionStart, 0x718, SiteImage::kUninitialisedData,
         DisplayVariableFinding::OutsideWritable, StepStatus::Refused},
        {"section ends inside it", kVariable, kSectionStart, 0x71A, SiteImage::kUninitialisedData,
         DisplayVariableFinding::OutsideWritable, StepStatus::Refused},
        {"section ends right after it", kVariable, kSectionStart, 0x71C, SiteImage::kUninitialisedData,
         DisplayVariableFinding::Confirmed, StepStatus::Applied},
        {"section starts after it", kVariable, kSectionStart + 0x71C, 0x1000, SiteImage::kUninitialisedData,
         DisplayVariableFinding::OutsideWritable, StepStatus::Refused},
        {"no load and not writable", 0, kSectionStart, 0x1000, kReadOnly, DisplayVariableFinding::OutsideWritable,
         StepStatus::Refused},
    };
    SiteImage fullImage;
    PlaceHost(fullImage, {});
    const PatchPlan full = Plan(fullImage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteImage image;
        HostLayout layout;
        layout.displayObjectLoad = c.load;
        const HostSites sites = PlaceHost(image, layout);
        image.SetVariableSection(c.sectionStart, c.sectionSize, c.flags);
        const PatchPlan plan = Plan(image);
        EXPECT_EQ(plan.displayVariable, c.finding);
        EXPECT_EQ(StatusOf(plan, kDisplayVariableStep), c.status);
        EXPECT_EQ(plan.displayVariableLoad, sites.displayObjectLoad);
        EXPECT_EQ(plan.displayVariableNamed, c.load);
        const bool calls = c.status != StepStatus::Refused;
        for (const uint8_t step : {uint8_t{9}, uint8_t{10}}) {
            EXPECT_EQ(StatusOf(plan, step), calls ? StepStatus::Applied : StepStatus::SkippedDependency) << int(step);
            EXPECT_EQ(WritesOf(plan, step).size(), calls ? 1u : 0u) << int(step);
            EXPECT_EQ(FindStep(plan, step)->dependsOn, calls ? 0 : kDisplayVariableStep);
        }
        // Everything else is unchanged.
        for (uint8_t step = 2; step <= 12; ++step) {
            if (step != 9 && step != 10) {
                EXPECT_EQ(StatusOf(plan, step), StepStatus::Applied) << int(step);
                EXPECT_EQ(WritesOf(plan, step).size(), WritesOf(full, step).size()) << int(step);
            }
        }
        EXPECT_TRUE(plan.continuationFound);
    }
}

TEST(PlanDisplayPatches, AHostLoadedAboveTheVariableRefusesTheItemCalls)
{
    SiteImage image(0x10000000);
    PlaceHost(image, {});
    const PatchPlan plan = Plan(image);
    EXPECT_EQ(plan.displayVariable, DisplayVariableFinding::OutsideWritable);
    EXPECT_EQ(StatusOf(plan, 9), StepStatus::SkippedDependency);
    EXPECT_EQ(StatusOf(plan, 10), StepStatus::SkippedDependency);
    EXPECT_EQ(StatusOf(plan, 12), StepStatus::Applied);
}

TEST(PlanDisplayPatches, UnusableResolutionWritesNothing)
{
    const struct {
        const char* name;
        bool resolution;
        int32_t width, height;
        StepStatus status;
    } cases[] = {
        {"height 0", true, 1920, 0, StepStatus::Unusable},
        {"negative width", true, -1920, 1080, StepStatus::Unusable},
        {"negative height", true, 1920, -1, StepStatus::Unusable},
        {"width 0", true, 0, 1080, StepStatus::Unusable},
        {"no resolution stores", false, 1920, 1080, StepStatus::MissingSite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteImage image;
        HostLayout layout;
        layout.resolution = c.resolution;
        layout.width = c.width;
        layout.height = c.height;
        PlaceHost(image, layout);
        const PatchPlan plan = Plan(image);
        EXPECT_FALSE(plan.usable);
        EXPECT_FALSE(plan.continuationFound);
        EXPECT_TRUE(plan.writes.empty());
        EXPECT_EQ(StatusOf(plan, 2), c.status);
        for (uint8_t step = 3; step <= 12; ++step) {
            EXPECT_EQ(StatusOf(plan, step), StepStatus::SkippedDependency) << int(step);
            EXPECT_EQ(FindStep(plan, step)->dependsOn, 2) << int(step);
        }
        // The sites are still searched, so a report can show what the host holds.
        EXPECT_EQ(FindStep(plan, 6)->matchCount, 52u);
    }
}

TEST(PlanDisplayPatches, SecondRunFindsTheFactorSitePointingAtHorizontalScale)
{
    SiteImage image;
    const HostSites s = PlaceHost(image, {});
    ApplyToImage(Plan(image), image);
    const std::vector<uint8_t> afterFirst = image.bytes();

    // The host changes its resolution and calls its entry routine again.
    image.Put32(image.WidthVariable(), 1280);
    image.Put32(image.WidthVariable() + 4, 1024);
    const PatchPlan second = Plan(image);
    ASSERT_TRUE(second.usable);
    EXPECT_EQ(second.resolution.width, 1280);
    EXPECT_EQ(second.hostFactorAddress, kTargets.horizontalScale);
    EXPECT_EQ(FindStep(second, 6)->matchCount, 42u) << "the 42 rewritten fmul sites";
    EXPECT_EQ(StatusOf(second, 7), StepStatus::Applied);
    const auto loads = WritesOf(second, 7);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].site, s.loads[0] + 2);
    EXPECT_EQ(loads[1].site, s.loads[1] + 2);

    // Re-applying changes no host byte: every site already names its field.
    ApplyToImage(second, image);
    std::vector<uint8_t> expected = afterFirst;
    std::memcpy(&expected[image.WidthVariable() - image.base()], image.memory() + (image.WidthVariable() - image.base()), 8);
    EXPECT_EQ(image.bytes(), expected);
}

TEST(PatchOperand, ResolvesEachKind)
{
    PatchTargets targets = kTargets;
    targets.widthValue = 2560.0f;
    targets.heightValue = 1080.0f;
    const struct {
        PatchKind kind;
        PatchTarget target;
        uint32_t operand;
    } cases[] = {
        {PatchKind::AddressOperand, PatchTarget::WidthF, kTargets.widthF},
        {PatchKind::AddressOperand, PatchTarget::HeightF, kTargets.heightF},
        {PatchKind::AddressOperand, PatchTarget::HorizontalOffset, kTargets.horizontalOffset},
        {PatchKind::AddressOperand, PatchTarget::HorizontalScale, kTargets.horizontalScale},
        {PatchKind::AddressOperand, PatchTarget::FovMultiplier, kTargets.fovMultiplier},
        {PatchKind::Call, PatchTarget::ScaledItemCall, kTargets.scaledItemCall},
        {PatchKind::FloatImmediate, PatchTarget::WidthF, 0x45200000},
        {PatchKind::FloatImmediate, PatchTarget::HeightF, 0x44870000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PatchOperand({3, 0x401000, c.kind, c.target}, targets), c.operand) << PatchTargetName(c.target);
    }
}

// The block is process-wide and FovMultiplier is stored once per process, so the whole
// sequence of runs lives in one test.
TEST(FillDisplayMetrics, RunsFillTheBlockAndKeepTheFirstFieldOfView)
{
    SiteImage image;
    const HostSites s = PlaceHost(image, {.width = 2560, .height = 1080});
    const PatchPlan first = Plan(image);
    EXPECT_TRUE(FillDisplayMetrics(first, 1.0f));
    EXPECT_EQ(DisplayMetrics.Width, 2560);
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.HorizontalScale), 0x3A666666u);
    EXPECT_EQ(DisplayMetrics.ContinuationAddress, s.continuation);
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.FovMultiplier), 0x3CC0AD56u);

    // A later run at another resolution, without a continuation point and another factor.
    SiteImage other;
    PlaceHost(other, {.width = 1280, .height = 1024, .continuation = false});
    EXPECT_TRUE(FillDisplayMetrics(Plan(other), 2.0f));
    EXPECT_EQ(DisplayMetrics.Width, 1280);
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.HorizontalOffset), 0xC1A00000u);
    EXPECT_EQ(DisplayMetrics.ContinuationAddress, s.continuation) << "kept for the call sites already redirected";
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.FovMultiplier), 0x3CC0AD56u);

    // An unusable run leaves every field the host already reads alone.
    const DisplayMetricsBlock before = DisplayMetrics;
    SiteImage broken;
    PlaceHost(broken, {.width = 1920, .height = 0});
    EXPECT_FALSE(FillDisplayMetrics(Plan(broken), 1.0f));
    EXPECT_EQ(std::memcmp(&before, &DisplayMetrics, sizeof before), 0);
}

}  // namespace
}  // namespace aa
