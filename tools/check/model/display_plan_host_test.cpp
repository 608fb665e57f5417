// The patch plan over every test host variant's executable, read from its file: the plan's
// per-step outcome must follow what the variant holds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "display/display_plan.h"
#include "host/host_runner.h"
#include "host/site_patterns.h"
#include "host/variant_expectations.h"
#include "host_variants.h"
#include "patterns/image_region.h"
#include "support/kept_factor_matches.h"
#include "tools/check/model/pe_file.h"

namespace aa {
namespace {

// Used both as the base of the view and to turn file search offsets back into addresses, so the
// two must agree.
constexpr uint32_t kHostBase = 0x400000;

// The host file mapped as the loader would map it; empty when it cannot be read or mapped.
std::vector<uint8_t> MapHostFile(const std::string& path)
{
    // Binary mode and stream-buffer iterators keep each byte as it is, with no newline translation
    // or skipped blanks. A file that does not open yields an empty vector.
    std::ifstream in(path, std::ios::binary);
    return check::MapPeFile(std::vector<uint8_t>{std::istreambuf_iterator<char>(in),
                                                 std::istreambuf_iterator<char>()})
        .image.memory;
}

// For steps that depend on nothing else: their site is either there or missing.
StepStatus Expected(bool present)
{
    return present ? StepStatus::Applied : StepStatus::MissingSite;
}

// Compares each step's status with a table of what the variant contains, then compares the factor
// writes address by address with a separate search.
TEST(PlanOverHostVariants, FollowsWhatEachVariantHolds)
{
    for (const test::HostVariantFile& variant : test::kHostVariants) {
        SCOPED_TRACE(variant.name);
        const test::VariantExpectation* e = test::FindExpected(variant.name);
        ASSERT_NE(e, nullptr);
        const std::vector<uint8_t> image = MapHostFile(test::WindowsPath(variant.path));
        // A failed ASSERT ends the whole test, so the variants after this one are not examined.
        ASSERT_FALSE(image.empty());
        const ImageView view{image.data(), kHostBase};

        // In the file the resolution variables are still zero: plan for a chosen resolution.
        const HostResolution read = ReadHostResolution(view);
        EXPECT_EQ(read.found, e->resolution != 0);
        // Only `found` comes from the file; the size is fixed, so the outcome depends on the sites
        // alone.
        const PatchPlan plan = BuildPatchPlan(view, {read.found, 1920, 1080});
        EXPECT_EQ(plan.usable, e->resolution != 0);
        // Without a usable resolution the plan must write nothing, and there are no step outcomes
        // to compare.
        if (!plan.usable) {
            EXPECT_TRUE(plan.writes.empty());
            continue;
        }

        using Step = DisplayStep;
        // Dereferences the result directly, so each step asked for below must have an entry in the
        // plan.
        const auto status = [&](DisplayStep step) { return FindStep(plan, step)->status; };
        // If a variant had both forms, the address loads would be expected to win.
        EXPECT_EQ(plan.widthHeightForm, e->formA   ? WidthHeightForm::AddressLoads
                                        : e->formB ? WidthHeightForm::Immediates
                                                   : WidthHeightForm::None);
        EXPECT_EQ(status(Step::WidthHeight), Expected(e->formA || e->formB));
        EXPECT_EQ(status(Step::HorizontalOffset), Expected(e->offset));
        EXPECT_EQ(status(Step::HostFactor), Expected(e->factor));
        // These multiplications are found by the factor's address, so without the factor the step
        // is skipped rather than reported missing.
        EXPECT_EQ(status(Step::FactorMultiplies),
                  e->factor ? StepStatus::Applied : StepStatus::SkippedDependency);
        // The dependency is judged first; after that, at least two loads are needed, and one alone
        // counts as a missing site.
        EXPECT_EQ(status(Step::FactorLoads),
                  !e->factor ? StepStatus::SkippedDependency : Expected(e->fld >= 2));
        EXPECT_EQ(status(Step::ItemContinuation), Expected(e->continuation));
        const bool itemCalls = test::ItemCallsAllowed(variant.name);
        const test::DisplayVariableExpectation d = test::DisplayVariableOf(variant.name);
        // Refusal goes before the load count. With the item calls allowed and no load in the file,
        // the step is Unconfirmed.
        EXPECT_EQ(status(Step::DisplayObjectVariable), !itemCalls     ? StepStatus::Refused
                                                       : d.loads == 0 ? StepStatus::Unconfirmed
                                                                      : StepStatus::Applied);
        // An unconfirmed variable does not hold the item calls back; only a refusal or a missing
        // continuation does.
        const bool itemsRun = e->continuation && itemCalls;
        EXPECT_EQ(status(Step::FirstItemCall),
                  !itemsRun ? StepStatus::SkippedDependency : Expected(e->call1));
        EXPECT_EQ(status(Step::SecondItemCall),
                  !itemsRun ? StepStatus::SkippedDependency : Expected(e->call2));
        EXPECT_EQ(status(Step::FovSite), Expected(e->fov));
        if (e->factor) {
            // The fixture's own plain search gives the factor multiplications in address order.
            const std::vector<uint32_t> multiplies =
                test::FindAll(image.data(), SearchRegionEndOffset(image.data()),
                              test::WithAddress("D8 0D", plan.hostFactorAddress));
            // Checks the search itself against the table first, so that a wrong count is not
            // mistaken for a planner error.
            ASSERT_EQ(multiplies.size(), static_cast<size_t>(e->fmul));
            std::vector<uint32_t> expected;
            for (uint32_t i = 0; i < multiplies.size(); ++i) {
                // Kept matches are picked by their position in address order, so the index must
                // count all matches, including those left out.
                if (!test::IsKeptFactorMatch(i)) {
                    // The write replaces the operand after D8 0D: a match at offset 0x1000 gives
                    // 0x400000 + 0x1000 + 2 = 0x401002.
                    expected.push_back(kHostBase + multiplies[i] + 2);
                }
            }
            std::vector<uint32_t> written;
            for (const PatchWrite& w : plan.writes) {
                if (w.step == Step::FactorMultiplies) {
                    written.push_back(w.site);
                }
            }
            // Compares whole vectors, so the planner must also write these sites in ascending
            // address order.
            EXPECT_EQ(written, expected);
        }
    }
}

}  // namespace
}  // namespace aa
