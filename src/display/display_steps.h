// The display patch set's steps as one table (number, name, pattern, matches needed, the step
// it waits for): every host code sequence the patch routine searches for (the start-up sites
// are start-up's own, startup/startup_sites.h). The planner, the checker and the benchmarks
// read this table. A new step is a new row, and besides it: its planning in PlanBuilder::Build
// (display_plan.cpp), in application order: a PlanSingleSite line (operand offset, kind,
// target) for a step that rewrites one operand of its one match, else a Plan* member of its
// own; for a new field it writes, that field in DisplayMetricsBlock and its row of
// kWriteTargets (display_plan.h); its site in the test host (tests/host).
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/host_interface.h"

namespace aa {

// The steps of the patch set, in application order. None stands for "no step" (a step that
// waits for nothing); it has no row.
enum class DisplayStep : uint8_t {
    ResolutionStores,
    WidthHeight,
    HorizontalOffset,
    HostFactor,
    FactorMultiplies,
    FactorLoads,
    ItemContinuation,
    DisplayObjectVariable,
    FirstItemCall,
    SecondItemCall,
    FovFactor,
    FovSite,
    None,
};

// How a step finds its sites.
enum class StepSearch : uint8_t {
    Pattern,     // the row's pattern text
    HostFactor,  // the row's opcode followed by the address that the host-factor step read
    Computed,    // no search: the step computes a value
};

// The two bytes of an instruction whose operand is the host factor's address.
struct FactorOpcode {
    uint8_t first, second;
};

struct DisplayStepRow {
    DisplayStep id;
    uint8_t number;    // as the checker prints it; 0 for a check that writes nothing and
                       // stands between numbered steps without a number of its own
    const char* name;  // what the step adapts, as a player reads it
    StepSearch search;
    const char* pattern;     // for StepSearch::Pattern, else nullptr
    FactorOpcode opcode;     // for StepSearch::HostFactor
    uint32_t matchesNeeded;  // matches the step uses; 0 for a step that uses every match (or none)
    DisplayStep dependsOn;   // the step that must have succeeded first, or None
    DisplayStep alsoNeeds = DisplayStep::None;  // a second such step, or None
};

// The width-and-height step's second form: four immediates, used only without the first.
inline constexpr const char* kWidthHeightImmediatesPattern =
    "8B 44 24 04 8B 4C 24 08 C7 00 00 00 80";

// clang-format off
inline constexpr DisplayStepRow kDisplaySteps[] = {
    // id, number, name, search, pattern, opcode, matches needed, depends on
    {DisplayStep::ResolutionStores, 2, "resolution stores", StepSearch::Pattern,
     "C7 05 ? ? ? ? 00 04 00 00 C7 05 ? ? ? ? 00 03 00 00 C7 05 ? ? ? ? 10 00 00 00", {}, 1, DisplayStep::None},
    {DisplayStep::WidthHeight, 3, "width and height", StepSearch::Pattern,
     "D9 05 ? ? ? ? 8B 44 24 04 8B 4C 24", {}, 1, DisplayStep::None},
    {DisplayStep::HorizontalOffset, 4, "horizontal offset", StepSearch::Pattern,
     "D9 05 ? ? ? ? 56 8B F1 8B 86", {}, 1, DisplayStep::None},
    {DisplayStep::HostFactor, 5, "host horizontal factor", StepSearch::Pattern,
     "50 D8 0D ? ? ? ? D9 5C 24 20 DB 47 0C", {}, 1, DisplayStep::None},
    {DisplayStep::FactorMultiplies, 6, "multiplications by the factor", StepSearch::HostFactor,
     nullptr, {0xD8, 0x0D} /* fmul dword [abs32] */, 0, DisplayStep::HostFactor},
    {DisplayStep::FactorLoads, 7, "first two loads of the factor", StepSearch::HostFactor,
     nullptr, {0xD9, 0x05} /* fld dword [abs32] */, 2, DisplayStep::HostFactor},
    {DisplayStep::ItemContinuation, 8, "item routine continuation", StepSearch::Pattern,
     "D8 C9 D9 44 24 0C D8 0D ? ? ? ? 75", {}, 1, DisplayStep::None},
    // The host's own load of the pointer variable the item routine reads at a fixed address
    // (mov ecx, [variable]; mov [esi], edx; mov eax, [ecx]; push 20h): the item calls go ahead
    // only when the variable is not contradicted (see DisplayVariableFinding).
    {DisplayStep::DisplayObjectVariable, 0, "display-object variable", StepSearch::Pattern,
     "8B 0D ? ? ? ? 89 16 8B 01 6A 20", {}, 1, DisplayStep::None},
    {DisplayStep::FirstItemCall, 9, "first item call", StepSearch::Pattern,
     "E8 ? ? ? ? EB 04 DD D8 DD D8", {}, 1, DisplayStep::ItemContinuation, DisplayStep::DisplayObjectVariable},
    {DisplayStep::SecondItemCall, 10, "second item call", StepSearch::Pattern,
     "E8 ? ? ? ? D9 44 24 24 0F B6 4E", {}, 1, DisplayStep::ItemContinuation, DisplayStep::DisplayObjectVariable},
    {DisplayStep::FovFactor, 11, "field of view factor", StepSearch::Computed,
     nullptr, {}, 0, DisplayStep::None},
    {DisplayStep::FovSite, 12, "field-of-view site", StepSearch::Pattern,
     "D8 0D ? ? ? ? 55 8B EF 2B DD C1 FB 02 8D 68 01 3B EB", {}, 1, DisplayStep::None},
};
// clang-format on

inline constexpr size_t kDisplayStepCount = sizeof kDisplaySteps / sizeof kDisplaySteps[0];

// The variable that holds the pointer to the host's display object, and where the host's load
// of it (the display-object variable row's pattern) names it.
inline constexpr uint32_t kDisplayObjectVariable = AA_HOST_DISPLAY_OBJECT_VARIABLE;
inline constexpr int32_t kDisplayObjectLoadOperand = 2;

// The row of `step` (which must not be None).
constexpr const DisplayStepRow& StepRow(DisplayStep step)
{
    return kDisplaySteps[static_cast<size_t>(step)];
}

// How a step is labelled wherever one is printed, ahead of its name: "step 2" for a numbered
// step, "check" for a check that stands between numbered steps.
struct StepLabel {
    char text[8];
};

constexpr StepLabel StepLabelOf(DisplayStep step)
{
    StepLabel label{};
    const uint8_t number = StepRow(step).number;
    const char* head = number == 0 ? "check" : "step ";
    size_t at = 0;
    for (; head[at] != '\0'; ++at) label.text[at] = head[at];
    if (number >= 10) label.text[at++] = static_cast<char>('0' + number / 10);
    if (number != 0) label.text[at++] = static_cast<char>('0' + number % 10);
    return label;
}

// The rows stand in the enumeration's order, the numbered ones are numbered without gaps, and
// a step only waits for earlier ones.
constexpr bool StepTableIsOrdered()
{
    uint8_t next = kDisplaySteps[0].number;
    for (size_t i = 0; i < kDisplayStepCount; ++i) {
        const DisplayStepRow& row = kDisplaySteps[i];
        if ((row.number != 0 && row.number != next++) || row.number > 99) {
            return false;
        }
        if (static_cast<size_t>(row.id) != i ||
            (row.dependsOn != DisplayStep::None && row.dependsOn >= row.id) ||
            (row.alsoNeeds != DisplayStep::None && row.alsoNeeds >= row.id) ||
            (row.search == StepSearch::Pattern) != (row.pattern != nullptr) ||
            (row.search == StepSearch::HostFactor) != (row.opcode.first != 0)) {
            return false;
        }
    }
    return kDisplayStepCount == static_cast<size_t>(DisplayStep::None);
}
static_assert(StepTableIsOrdered());

}  // namespace aa
