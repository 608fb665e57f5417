/*
 * Checks the patch plan, its resolution into operands and the filling of the metrics block on
 * synthetic host images, so no real host is needed. A plan test describes a host in a HostLayout,
 * lets PlaceHost lay it out in a SiteImage, builds the plan from a view of that buffer and
 * compares reports and writes with the addresses PlaceHost returned. Where the final bytes matter,
 * ApplyToImage carries out the writes on the same buffer and the test reads the operands back. A
 * plan has to be built before its writes are applied, because rewritten sites change what a later
 * search finds. State stays in each test's own image, except for the process-wide DisplayMetrics
 * block that the last test fills.
 */
#include "display/display_plan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>
#include <string>

#include "support/display_sites.h"
#include "support/kept_factor_matches.h"
#include "support/reference_display_values.h"

namespace aa {
namespace {

using test::Form;
using test::HostLayout;
using test::HostSites;
using test::PlaceHost;
using test::SiteImage;

// Addresses standing in for the plug-in's block and routine (32-bit in both builds).
const PatchTargets kTargets = {
    .metricsBlock = 0x7FF00000, .scaledItemCall = 0x7FE01000, .values = {}};
// The block's fields there, as its layout puts them.
constexpr uint32_t kWidthF = 0x7FF00008, kHeightF = 0x7FF0000C, kHorizontalScale = 0x7FF00014,
                   kHorizontalOffset = 0x7FF00018, kFovMultiplier = 0x7FF00020;

// Only WidthF and HeightF are copied because they are the only targets the plan writes as float
// immediates. The other fields are reached by address, which PatchOperand works out from
// metricsBlock and the row's offset without looking at the values.
PatchTargets TargetsFor(const PatchPlan& plan)
{
    PatchTargets t = kTargets;
    t.values.WidthF = plan.values.widthF;
    t.values.HeightF = plan.values.heightF;
    return t;
}

// Applies the plan to the buffer as the plug-in does to the host: 4-byte operands, E8 calls.
void ApplyToImage(const PatchPlan& plan, SiteImage& image)
{
    const PatchTargets targets = TargetsFor(plan);
    // Writes run in plan order, so when two of them name the same site the later one stays. The
    // field-of-view test depends on this.
    for (const PatchWrite& w : plan.writes) {
        const uint32_t operand = PatchOperand(w, targets);
        if (w.kind == PatchKind::Call) {
            image.bytes()[w.site - image.base()] = 0xE8;
            // A rel32 counts from the end of the 5-byte call. For a site at 0x00401000 and the
            // routine at 0x7FE01000 the stored value is 0x7FE01000 - 0x00401005 = 0x7F9FFFFB. The
            // subtraction is unsigned, so a destination below the site wraps to the right
            // two's-complement displacement.
            image.Put32(w.site + 1, operand - (w.site + 5));
        } else {
            image.Put32(w.site, operand);
        }
    }
}

// Reads the resolution from the same view that is searched, because BuildPatchPlan takes it as an
// argument and does not look for it itself. It is read anew on each call, so a test can change the
// host's width and height between two plans.
PatchPlan Plan(const SiteImage& image)
{
    const ImageView view{image.memory(), image.base()};
    return BuildPatchPlan(view, ReadHostResolution(view));
}

using Step = DisplayStep;

// The step as the checker prints it ("step 2 resolution stores"), for failure messages.
std::string Label(DisplayStep step)
{
    return std::string(StepLabelOf(step).text) + " " + StepRow(step).name;
}

// Every printed step takes its label from the table: the numbered steps by number, the
// display-object check as a check.
TEST(StepLabel, NumberedStepsAndTheCheck)
{
    for (const DisplayStepRow& row : kDisplaySteps) {
        // Number 0 marks a row that is a check and not a numbered step, so it must not come out as
        // "step 0".
        const std::string expected =
            row.number == 0 ? "check" : "step " + std::to_string(unsigned{row.number});
        EXPECT_EQ(StepLabelOf(row.id).text, expected) << row.name;
    }
    EXPECT_STREQ(StepLabelOf(DisplayStep::DisplayObjectVariable).text, "check");
    EXPECT_STREQ(StepLabelOf(DisplayStep::FovSite).text, "step 12");
}

// The plan of the synthetic host with every site.
PatchPlan FullHostPlan()
{
    // The image ends with this function, but the plan's reports and writes hold host addresses as
    // plain numbers, so callers can still compare them afterwards.
    SiteImage image;
    PlaceHost(image, {});
    return Plan(image);
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. A missing report is
// recorded as a failure and then treated as MissingSite, so the caller carries on without
// dereferencing null.
StepStatus StatusOf(const PatchPlan& plan, DisplayStep step)
{
    const StepReport* report = FindStep(plan, step);
    EXPECT_NE(report, nullptr) << "no report for " << Label(step);
    return report ? report->status : StepStatus::MissingSite;
}

// Keeps the plan's order, which lets a test compare the result by index: entry 0 is the write that
// the step planned first.
std::vector<PatchWrite> WritesOf(const PatchPlan& plan, DisplayStep step)
{
    std::vector<PatchWrite> writes;
    for (const PatchWrite& w : plan.writes) {
        if (w.step == step) {
            writes.push_back(w);
        }
    }
    return writes;
}

void ExpectWrite(const PatchWrite& w, uint32_t site, PatchKind kind, WriteTarget target)
{
    EXPECT_EQ(w.site, site);
    EXPECT_EQ(w.kind, kind);
    EXPECT_EQ(w.target, target) << WriteTargetName(w.target);
}

TEST(BuildPatchPlan, FullHostInStepOrder)
{
    SiteImage image;
    const HostSites s = PlaceHost(image, {});
    const PatchPlan plan = Plan(image);

    // The checks below depend on this: an unusable plan has its writes cleared and its steps
    // withdrawn, so they would all fail for one and the same cause.
    ASSERT_TRUE(plan.usable);
    EXPECT_EQ(plan.resolution.width, 1920);
    EXPECT_EQ(plan.resolution.height, 1080);
    EXPECT_EQ(plan.hostFactorAddress, image.HostFactor());
    EXPECT_TRUE(plan.continuationFound);
    EXPECT_EQ(plan.continuationAddress, s.continuation);
    EXPECT_EQ(plan.widthHeightForm, WidthHeightForm::AddressLoads);
    for (const DisplayStepRow& row : kDisplaySteps) {
        EXPECT_EQ(StatusOf(plan, row.id), StepStatus::Applied) << Label(row.id);
    }
    EXPECT_EQ(plan.displayVariable, DisplayVariableFinding::Confirmed);
    EXPECT_EQ(plan.displayVariableLoad, s.displayObjectLoad);
    // Steps are reported in order and writes never go backwards in step order.
    ASSERT_EQ(plan.steps.size(), kDisplayStepCount);
    for (size_t i = 1; i < plan.steps.size(); ++i) {
        // Strictly increasing, because a step is reported once. The loop over the writes allows
        // equal neighbours, since one step may plan several writes.
        EXPECT_LT(plan.steps[i - 1].step, plan.steps[i].step);
    }
    for (size_t i = 1; i < plan.writes.size(); ++i) {
        EXPECT_LE(plan.writes[i - 1].step, plan.writes[i].step);
    }

    const auto step3 = WritesOf(plan, Step::WidthHeight);
    ASSERT_EQ(step3.size(), 2u);
    // The operand of an fld m32 (D9 05 abs32) starts after its two opcode bytes. The width load is
    // at +0 and the height load at +16 of form A, hence +2 and +18.
    ExpectWrite(step3[0], s.formA + 2, PatchKind::AddressOperand, WriteTarget::WidthF);
    ExpectWrite(step3[1], s.formA + 18, PatchKind::AddressOperand, WriteTarget::HeightF);
    const auto step4 = WritesOf(plan, Step::HorizontalOffset);
    ASSERT_EQ(step4.size(), 1u);
    ExpectWrite(step4[0], s.offset + 2, PatchKind::AddressOperand, WriteTarget::HorizontalOffset);
    // This step only reads: it stores the address found in the fmul operand in hostFactorAddress,
    // from which the multiply and load searches then build their patterns. A write here would mean
    // the step had begun to change the host by itself.
    EXPECT_TRUE(WritesOf(plan, Step::HostFactor).empty());
    const auto step7 = WritesOf(plan, Step::FactorLoads);
    ASSERT_EQ(step7.size(), 2u);
    ExpectWrite(step7[0], s.loads[0] + 2, PatchKind::AddressOperand, WriteTarget::HorizontalScale);
    ExpectWrite(step7[1], s.loads[1] + 2, PatchKind::AddressOperand, WriteTarget::HorizontalScale);
    EXPECT_EQ(FindStep(plan, Step::FactorLoads)->matchCount, 2u)
        << "the fld search stops after two matches";
    // The continuation step also leaves the host alone. Its site goes into continuationAddress,
    // which FillDisplayMetrics later copies into the metrics block.
    EXPECT_TRUE(WritesOf(plan, Step::ItemContinuation).empty());
    const auto step9 = WritesOf(plan, Step::FirstItemCall);
    ASSERT_EQ(step9.size(), 1u);
    ExpectWrite(step9[0], s.firstCall, PatchKind::Call, WriteTarget::ScaledItemCall);
    const auto step10 = WritesOf(plan, Step::SecondItemCall);
    ASSERT_EQ(step10.size(), 1u);
    ExpectWrite(step10[0], s.secondCall, PatchKind::Call, WriteTarget::ScaledItemCall);
    const auto step12 = WritesOf(plan, Step::FovSite);
    ASSERT_EQ(step12.size(), 1u);
    ExpectWrite(step12[0], s.fov + 2, PatchKind::AddressOperand, WriteTarget::FovMultiplier);
}

TEST(BuildPatchPlan, FactorMultipliesFollowTheKeptIndexList)
{
    // 10 sites: none kept; 15: only index 14 kept; 49 and 52: the whole list kept.
    const uint32_t siteCounts[] = {52, 49, 15, 10};
    // The highest kept index is 48, so 49 sites are the fewest that hold the whole list. The
    // writes expected are 42 for 52 sites, 39 for 49, 14 for 15 and 10 for 10.
    for (const uint32_t multiplies : siteCounts) {
        SCOPED_TRACE(std::to_string(multiplies) + " fmul sites");
        SiteImage image;
        HostLayout layout;
        layout.factorMultiplies = multiplies;
        const HostSites s = PlaceHost(image, layout);
        const PatchPlan plan = Plan(image);
        EXPECT_EQ(FindStep(plan, Step::FactorMultiplies)->matchCount, multiplies);
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < multiplies; ++i) {
            // The expectation takes its indices from the test support header, since the planner's
            // own list is in an unnamed namespace and cannot be reached from here. When the kept
            // set changes, both have to agree.
            if (!test::IsKeptFactorMatch(i)) {
                expected.push_back(s.multiplies[i] + 2);
            }
        }
        std::vector<uint32_t> written;
        for (const PatchWrite& w : WritesOf(plan, Step::FactorMultiplies)) {
            EXPECT_EQ(w.kind, PatchKind::AddressOperand);
            EXPECT_EQ(w.target, WriteTarget::HorizontalScale);
            written.push_back(w.site);
        }
        // Comparing whole vectors also catches an extra write, a missing one and a change in
        // address order, which a check per site could let through.
        EXPECT_EQ(written, expected);
    }
}

TEST(BuildPatchPlan, FiftyTwoSitesKeepExactlyTheTenListedOnTheHostConstant)
{
    SiteImage image;
    const HostSites s = PlaceHost(image, {});
    // The plan is complete before the first byte changes, so the match indices count the untouched
    // sites. Planning and writing in turns would shift them, since a rewritten fmul no longer
    // matches the host factor's address.
    ApplyToImage(Plan(image), image);
    std::set<uint32_t> keptIndices;
    for (uint32_t i = 0; i < s.multiplies.size(); ++i) {
        const uint32_t operand = image.Get32(s.multiplies[i] + 2);
        // Sorts the sites by the operand they now hold and not by the planned writes, so it tests
        // the planner and the operand values together. A site with neither address fails in the
        // other branch.
        if (operand == image.HostFactor()) {
            keptIndices.insert(i);
        } else {
            EXPECT_EQ(operand, kHorizontalScale) << "fmul " << i;
        }
    }
    EXPECT_EQ(keptIndices, test::KeptFactorMatchesBelow(52));
    EXPECT_EQ(keptIndices.size(), 10u);
    EXPECT_EQ(image.Get32(s.loads[0] + 2), kHorizontalScale);
    EXPECT_EQ(image.Get32(s.loads[1] + 2), kHorizontalScale);
    EXPECT_EQ(image.Get32(s.loads[2] + 2), image.HostFactor()) << "only the first two fld change";
}

TEST(BuildPatchPlan, FieldOfViewSiteEndsOnFovMultiplierAfterTheFactorStep)
{
    SiteImage image;
    HostLayout layout;
    // Makes the field-of-view instruction an fmul of the host factor, so two steps match the same
    // four operand bytes: the multiply step aims them at HorizontalScale and the field-of-view
    // step at FovMultiplier.
    layout.fovUsesHostFactor = true;
    const HostSites s = PlaceHost(image, layout);
    const PatchPlan plan = Plan(image);
    bool factorStepWroteIt = false;
    for (const PatchWrite& w : WritesOf(plan, Step::FactorMultiplies)) {
        factorStepWroteIt = factorStepWroteIt || w.site == s.fov + 2;
    }
    // Makes sure the overlap really happens. If the site fell on a kept index, the multiply step
    // would leave it alone and the final check would pass without testing the order of the two
    // writes.
    EXPECT_TRUE(factorStepWroteIt);
    ApplyToImage(plan, image);
    // Holds only because the field-of-view step comes after the multiply step in the plan. In the
    // opposite order the site would end on HorizontalScale.
    EXPECT_EQ(image.Get32(s.fov + 2), kFovMultiplier);
}

TEST(BuildPatchPlan, WidthHeightForms)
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
        // Form B spans 43 bytes here: its last immediate starts at +39 and takes four. The copy is
        // made before the plan is applied, to compare with later, and is empty when the layout has
        // no form B, whose address is then 0.
        const std::vector<uint8_t> formBBefore =
            s.formB ? std::vector<uint8_t>(&image.memory()[s.formB - image.base()],
                                           &image.memory()[s.formB - image.base() + 43])
                    : std::vector<uint8_t>();
        const PatchPlan plan = Plan(image);
        EXPECT_EQ(plan.widthHeightForm, c.expected);
        EXPECT_EQ(StatusOf(plan, Step::WidthHeight), c.status);
        const auto writes = WritesOf(plan, Step::WidthHeight);
        ApplyToImage(plan, image);
        switch (c.expected) {
            case WidthHeightForm::AddressLoads:
                EXPECT_EQ(writes.size(), 2u);
                EXPECT_EQ(image.Get32(s.formA + 2), kWidthF);
                EXPECT_EQ(image.Get32(s.formA + 18), kHeightF);
                break;
            case WidthHeightForm::Immediates:
                // An ASSERT, so a wrong number of writes ends the test before the operand checks.
                // Form B stores the pair twice, which gives four immediates in the order width,
                // height, width, height.
                ASSERT_EQ(writes.size(), 4u);
                for (const PatchWrite& w : writes) {
                    EXPECT_EQ(w.kind, PatchKind::FloatImmediate);
                }
                // Form B receives the value itself, not an address, so the site must hold the
                // float's bits. The width is the 2560 set in the layout, and 1080 is the layout's
                // default height.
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
TEST(BuildPatchPlan, MissingSitesSkipTheirStepAndItsDependants)
{
    struct MissingCase {
        const char* name;
        void (*remove)(HostLayout&);
        DisplayStep missing;
        std::set<DisplayStep> skipped;  // each waits for `missing`
    };
    // A single fld is one match short of the two that step uses, so it reports MissingSite and
    // plans no write, not even for the load it found. In the last case the first call's site is
    // gone too, yet that step reports SkippedDependency, because Report lets an unmet dependency
    // replace the search result.
    const MissingCase cases[] = {
        {"offset load", [](HostLayout& l) { l.offset = false; }, Step::HorizontalOffset, {}},
        {"factor site",
         [](HostLayout& l) { l.factorSite = false; },
         Step::HostFactor,
         {Step::FactorMultiplies, Step::FactorLoads}},
        {"one fld only", [](HostLayout& l) { l.factorLoads = 1; }, Step::FactorLoads, {}},
        {"no fld", [](HostLayout& l) { l.factorLoads = 0; }, Step::FactorLoads, {}},
        {"continuation",
         [](HostLayout& l) { l.continuation = false; },
         Step::ItemContinuation,
         {Step::FirstItemCall, Step::SecondItemCall}},
        {"first item call", [](HostLayout& l) { l.firstCall = false; }, Step::FirstItemCall, {}},
        {"second item call", [](HostLayout& l) { l.secondCall = false; }, Step::SecondItemCall, {}},
        {"field of view", [](HostLayout& l) { l.fov = false; }, Step::FovSite, {}},
        {"continuation and first call",
         [](HostLayout& l) { l.continuation = false, l.firstCall = false; },
         Step::ItemContinuation,
         {Step::FirstItemCall, Step::SecondItemCall}},
    };
    // Serves as the baseline for the number of writes per step, so the cases need not repeat those
    // counts.
    const PatchPlan full = FullHostPlan();
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SiteImage image;
        HostLayout layout;
        c.remove(layout);
        PlaceHost(image, layout);
        const PatchPlan plan = Plan(image);
        EXPECT_TRUE(plan.usable);
        for (const DisplayStepRow& row : kDisplaySteps) {
            const DisplayStep step = row.id;
            const StepStatus expected = c.missing == step       ? StepStatus::MissingSite
                                        : c.skipped.count(step) ? StepStatus::SkippedDependency
                                                                : StepStatus::Applied;
            EXPECT_EQ(StatusOf(plan, step), expected) << Label(step);
            // Only a skipped step names what it waited for. The step whose own site is missing
            // keeps None, as its dependencies were met.
            EXPECT_EQ(FindStep(plan, step)->dependsOn,
                      c.skipped.count(step) ? c.missing : Step::None)
                << Label(step);
            if (expected == StepStatus::Applied) {
                EXPECT_EQ(WritesOf(plan, step).size(), WritesOf(full, step).size()) << Label(step);
            } else {
                EXPECT_TRUE(WritesOf(plan, step).empty()) << Label(step);
            }
        }
        // False only in the two cases that remove the continuation; removing any other site must
        // not affect it.
        EXPECT_EQ(plan.continuationFound, layout.continuation);
        // Every write lands on bytes that a placed site holds (none through a missing match).
        for (const PatchWrite& w : plan.writes) {
            EXPECT_NE(image.Get8(w.site), 0xCC) << std::hex << w.site;
        }
    }
}

TEST(BuildPatchPlan, ItemCallsOnlyWhereTheDisplayObjectVariableHolds)
{
    constexpr uint32_t kVariable = SiteImage::kDisplayVariable;
    // Section starts are relative to the image, so the base 0x400000 is taken off first and the
    // mask then rounds down to a 4 KiB page. The variable lies 0x718 bytes into that page, which
    // is where the section sizes in the cases come from.
    constexpr uint32_t kSectionStart =
        (kVariable - 0x400000) & ~0xFFFu;       // as the image lays it out
    // Lacks the PE write flag 0x80000000, so a section with these flags can span the variable and
    // still not count as writable.
    constexpr uint32_t kReadOnly = 0x40000080;  // uninitialised | read
    // The variable takes bytes 0x718 to 0x71B of the section, so 0x71C is the smallest size that
    // holds it: 0x718 ends just before it and 0x71A cuts it in half. The writable check is decided
    // before the load is considered, so a host with neither a load nor a writable section gives
    // OutsideWritable and not Unconfirmed.
    const struct {
        const char* name;
        uint32_t load;  // the variable the host's load names; 0: no load
        uint32_t sectionStart, sectionSize, flags;  // the section meant to span the variable
        DisplayVariableFinding finding;
        StepStatus status;
    } cases[] = {
        {"load names it", kVariable, kSectionStart, 0x1000, SiteImage::kUninitialisedData,
         DisplayVariableFinding::Confirmed, StepStatus::Applied},
        {"no load", 0, kSectionStart, 0x1000, SiteImage::kUninitialisedData,
         DisplayVariableFinding::Unconfirmed, StepStatus::Unconfirmed},
        {"load names another variable", kVariable + 4, kSectionStart, 0x1000,
         SiteImage::kUninitialisedData, DisplayVariableFinding::OtherVariable, StepStatus::Refused},
        {"section not writable", kVariable, kSectionStart, 0x1000, kReadOnly,
         DisplayVariableFinding::OutsideWritable, StepStatus::Refused},
        {"section ends before it", kVariable, kSectionStart, 0x718, SiteImage::kUninitialisedData,
         DisplayVariableFinding::OutsideWritable, StepStatus::Refused},
        {"section ends inside it", kVariable, kSectionStart, 0x71A, SiteImage::kUninitialisedData,
         DisplayVariableFinding::OutsideWritable, StepStatus::Refused},
        {"section ends right after it", kVariable, kSectionStart, 0x71C,
         SiteImage::kUninitialisedData, DisplayVariableFinding::Confirmed, StepStatus::Applied},
        {"section starts after it", kVariable, kSectionStart + 0x71C, 0x1000,
         SiteImage::kUninitialisedData, DisplayVariableFinding::OutsideWritable,
         StepStatus::Refused},
        {"no load and not writable", 0, kSectionStart, 0x1000, kReadOnly,
         DisplayVariableFinding::OutsideWritable, StepStatus::Refused},
    };
    const PatchPlan full = FullHostPlan();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteImage image;
        HostLayout layout;
        layout.displayObjectLoad = c.load;
        const HostSites sites = PlaceHost(image, layout);
        // Has to come before Plan, since the planner reads the section headers while it builds the
        // plan.
        image.SetVariableSection(c.sectionStart, c.sectionSize, c.flags);
        const PatchPlan plan = Plan(image);
        EXPECT_EQ(plan.displayVariable, c.finding);
        EXPECT_EQ(StatusOf(plan, DisplayStep::DisplayObjectVariable), c.status);
        // With no load both addresses stay 0, because the planner fills them only after a match.
        // With a load they are filled whatever the finding, so a refused step still shows which
        // variable the host named.
        EXPECT_EQ(plan.displayVariableLoad, sites.displayObjectLoad);
        EXPECT_EQ(plan.displayVariableNamed, c.load);
        // Unconfirmed counts as success for dependants, so the item calls are still planned when
        // the load is absent but the section check passes. Only Refused holds them back.
        const bool calls = c.status != StepStatus::Refused;
        for (const DisplayStep step : {DisplayStep::FirstItemCall, DisplayStep::SecondItemCall}) {
            EXPECT_EQ(StatusOf(plan, step),
                      calls ? StepStatus::Applied : StepStatus::SkippedDependency)
                << StepRow(step).name;
            EXPECT_EQ(WritesOf(plan, step).size(), calls ? 1u : 0u) << StepRow(step).name;
            // The continuation, which the calls also need, is present in each case, so a skipped
            // call can only be waiting for the variable step.
            EXPECT_EQ(FindStep(plan, step)->dependsOn,
                      calls ? DisplayStep::None : DisplayStep::DisplayObjectVariable);
        }
        // Everything else is unchanged.
        for (const DisplayStepRow& row : kDisplaySteps) {
            if (row.id != DisplayStep::FirstItemCall && row.id != DisplayStep::SecondItemCall &&
                row.id != DisplayStep::DisplayObjectVariable) {
                EXPECT_EQ(StatusOf(plan, row.id), StepStatus::Applied) << row.name;
                EXPECT_EQ(WritesOf(plan, row.id).size(), WritesOf(full, row.id).size()) << row.name;
            }
        }
        EXPECT_TRUE(plan.continuationFound);
    }
}

TEST(BuildPatchPlan, AHostLoadedAboveTheVariableRefusesTheItemCalls)
{
    // With the base above the variable, subtracting it would wrap to a huge offset. The planner
    // looks at the sections only when the variable is not below the base, so writable stays false
    // and the step is refused.
    SiteImage image(0x10000000);
    PlaceHost(image, {});
    const PatchPlan plan = Plan(image);
    EXPECT_EQ(plan.displayVariable, DisplayVariableFinding::OutsideWritable);
    EXPECT_EQ(StatusOf(plan, DisplayStep::FirstItemCall), StepStatus::SkippedDependency);
    EXPECT_EQ(StatusOf(plan, DisplayStep::SecondItemCall), StepStatus::SkippedDependency);
    // The refusal reaches only the steps that depend on the variable; the field-of-view write goes
    // ahead.
    EXPECT_EQ(StatusOf(plan, DisplayStep::FovSite), StepStatus::Applied);
}

TEST(BuildPatchPlan, UnusableResolutionWritesNothing)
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
        // Covers both ways to be unusable: stores that were found but hold a width or height that
        // is zero or negative, and stores that were not found. In the latter case the layout's
        // 1920 by 1080 is valid but cannot be read, so the status is MissingSite and not Unusable.
        EXPECT_FALSE(plan.usable);
        EXPECT_FALSE(plan.continuationFound);
        EXPECT_TRUE(plan.writes.empty());
        EXPECT_EQ(StatusOf(plan, Step::ResolutionStores), c.status);
        for (const DisplayStepRow& row : kDisplaySteps) {
            if (row.id != Step::ResolutionStores) {
                // Holds for all the other rows because their sites are present. Withdrawal
                // rewrites only Applied and Unconfirmed, so a step with a missing site would keep
                // its MissingSite here.
                EXPECT_EQ(StatusOf(plan, row.id), StepStatus::SkippedDependency) << Label(row.id);
                EXPECT_EQ(FindStep(plan, row.id)->dependsOn, Step::ResolutionStores)
                    << Label(row.id);
            }
        }
        // The sites are still searched, so a report can show what the host holds.
        EXPECT_EQ(FindStep(plan, Step::FactorMultiplies)->matchCount, 52u);
    }
}

TEST(BuildPatchPlan, SecondRunFindsTheFactorSitePointingAtHorizontalScale)
{
    SiteImage image;
    const HostSites s = PlaceHost(image, {});
    ApplyToImage(Plan(image), image);
    // Taken after the first plan is applied and before the resolution changes, so it is the state
    // a second run should leave in place.
    const std::vector<uint8_t> afterFirst = image.bytes();

    // The host changes its resolution and calls its entry routine again.
    image.Put32(image.WidthVariable(), 1280);
    image.Put32(image.WidthVariable() + 4, 1024);
    const PatchPlan second = Plan(image);
    ASSERT_TRUE(second.usable);
    EXPECT_EQ(second.resolution.width, 1280);
    // The fmul from which the factor address is read is itself among the rewritten sites, so the
    // second run finds the block's field there instead of the host's constant.
    EXPECT_EQ(second.hostFactorAddress, kHorizontalScale);
    // The ten kept sites still name the host constant and no longer match, which leaves 52 - 10 =
    // 42. The kept list is then applied to these new indices: 14, 15, 16, 18, 39 and 40 are below
    // 42, so 36 writes are planned. The six passed over already hold HorizontalScale.
    EXPECT_EQ(FindStep(second, Step::FactorMultiplies)->matchCount, 42u)
        << "the 42 rewritten fmul sites";
    EXPECT_EQ(StatusOf(second, Step::FactorLoads), StepStatus::Applied);
    const auto loads = WritesOf(second, Step::FactorLoads);
    ASSERT_EQ(loads.size(), 2u);
    // The search now looks for loads of HorizontalScale, and the first run redirected exactly
    // these two. The third load still names the host constant, so it cannot take their place.
    EXPECT_EQ(loads[0].site, s.loads[0] + 2);
    EXPECT_EQ(loads[1].site, s.loads[1] + 2);

    // Re-applying changes no host byte: every site already names its field.
    ApplyToImage(second, image);
    std::vector<uint8_t> expected = afterFirst;
    // Width and height, four bytes each, are the only bytes the test changed itself, so they are
    // carried over into the expected image. Any other difference would come from the second run.
    std::memcpy(&expected[image.WidthVariable() - image.base()],
                image.memory() + (image.WidthVariable() - image.base()), 8);
    EXPECT_EQ(image.bytes(), expected);
}

TEST(PatchOperand, ResolvesEachKind)
{
    PatchTargets targets = kTargets;
    targets.values.WidthF = 2560.0f;
    targets.values.HeightF = 1080.0f;
    const struct {
        PatchKind kind;
        WriteTarget target;
        uint32_t operand;
    } cases[] = {
        {PatchKind::AddressOperand, WriteTarget::WidthF, kWidthF},
        {PatchKind::AddressOperand, WriteTarget::HeightF, kHeightF},
        {PatchKind::AddressOperand, WriteTarget::HorizontalOffset, kHorizontalOffset},
        {PatchKind::AddressOperand, WriteTarget::HorizontalScale, kHorizontalScale},
        {PatchKind::AddressOperand, WriteTarget::FovMultiplier, kFovMultiplier},
        {PatchKind::Call, WriteTarget::ScaledItemCall, 0x7FE01000},
        {PatchKind::FloatImmediate, WriteTarget::WidthF, 0x45200000},
        {PatchKind::FloatImmediate, WriteTarget::HeightF, 0x44870000},
    };
    // The same target can resolve in two ways: WidthF gives the field's address 0x7FF00000 + 8 as
    // an address operand, but 0x45200000, the bits of 2560.0f, as an immediate. The item routine
    // has no field, so its address is returned before the kind is looked at.
    for (const auto& c : cases) {
        // PatchOperand uses only the kind and the target, so one step and one site serve for all
        // the cases.
        EXPECT_EQ(PatchOperand({Step::WidthHeight, 0x401000, c.kind, c.target}, targets), c.operand)
            << WriteTargetName(c.target);
    }
}

// The block is process-wide and FovMultiplier is stored once per process, so the whole
// sequence of runs lives in one test.
TEST(FillDisplayMetrics, RunsFillTheBlockAndKeepTheFirstFieldOfView)
{
    SiteImage image;
    const HostSites s = PlaceHost(image, {.width = 2560, .height = 1080});
    const PatchPlan first = Plan(image);
    // Has to be the first fill in the process, because FovMultiplier keeps the value of the first
    // one. Another test that filled the block earlier in the same run would break the
    // field-of-view checks here.
    EXPECT_TRUE(FillDisplayMetrics(first, 1.0f));
    EXPECT_EQ(DisplayMetrics.Width, 2560);
    const test::ReferenceResolution& wide = *test::FindReference(2560, 1080);
    // Compares bits, not a tolerance: the block must hold exactly the reference float.
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.HorizontalScale), wide.scale.bits);
    EXPECT_EQ(DisplayMetrics.ContinuationAddress, s.continuation);
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.FovMultiplier), wide.fov.bits);

    // A later run at another resolution, without a continuation point and another factor.
    SiteImage other;
    // Members not named keep their defaults, and designated initializers must follow the order in
    // which HostLayout declares its members.
    PlaceHost(other, {.width = 1280, .height = 1024, .continuation = false});
    EXPECT_TRUE(FillDisplayMetrics(Plan(other), 2.0f));
    EXPECT_EQ(DisplayMetrics.Width, 1280);
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.HorizontalOffset),
              test::FindReference(1280, 1024)->offset.bits);
    EXPECT_EQ(DisplayMetrics.ContinuationAddress, s.continuation)
        << "kept for the call sites already redirected";
    // Still the value for 2560 by 1080 with factor 1.0; neither the new aspect ratio nor the
    // factor 2.0 has any effect.
    EXPECT_EQ(std::bit_cast<uint32_t>(DisplayMetrics.FovMultiplier), wide.fov.bits);

    // An unusable run leaves every field the host already reads alone.
    const DisplayMetricsBlock before = DisplayMetrics;
    SiteImage broken;
    PlaceHost(broken, {.width = 1920, .height = 0});
    // Height 0 makes the plan unusable, so the function returns before it computes anything.
    // Comparing the whole block with memcmp also covers fields that this test does not check by
    // name.
    EXPECT_FALSE(FillDisplayMetrics(Plan(broken), 1.0f));
    EXPECT_EQ(std::memcmp(&before, &DisplayMetrics, sizeof before), 0);
}

}  // namespace
}  // namespace aa
