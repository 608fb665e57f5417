/*
 * Judges a mapped game image without changing it: CheckImage searches for the start-up sites, has
 * the display planner plan for a fixed resolution, decodes the instructions at writes the patterns
 * do not cover, and reduces the results to a verdict and a sentence. Each stage fills fields of
 * one CheckReport that later stages read, so the plan must exist before the instruction checks,
 * and both before the summary. ExitStatusOf reads the finished report, including installation
 * findings that CheckImage itself does not fill in. The remaining functions turn parts of the plan
 * into words.
 */
#include "tools/check/model/check_report.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "display/display_steps.h"
#include "patterns/byte_pattern.h"
#include "startup/startup_sites.h"
#include "tools/check/model/instruction_decode.h"
#include "tools/check/text/hex_bytes.h"

namespace aa::check {
namespace {

// The default resolution the host's own stores hold: what the checker plans with.
constexpr int32_t kDefaultWidth = 1024;
constexpr int32_t kDefaultHeight = 768;

const char* StepName(DisplayStep step)
{
    return StepRow(step).name;
}

std::string StepNumber(DisplayStep step)
{
    return std::to_string(StepRow(step).number);
}

// What the display-object variable check found, in words.
std::string DisplayVariableReason(const PatchPlan& plan)
{
    const std::string variable = AddressText(kDisplayObjectVariable);
    switch (plan.displayVariable) {
        case DisplayVariableFinding::Confirmed:
            return "";
        case DisplayVariableFinding::Unconfirmed:
            return "the game's load of it is not in the file: the fixed address " + variable +
                   " is used, unconfirmed";
        case DisplayVariableFinding::OtherVariable:
            return "the game's load of it at " + AddressText(plan.displayVariableLoad) + " names " +
                   AddressText(plan.displayVariableNamed) + ", not " + variable +
                   ": the item calls are left alone (a wrong pointer at every item draw would "
                   "crash the game)";
        case DisplayVariableFinding::OutsideWritable:
            return variable +
                   " lies outside every writable section of the image: the item calls are left "
                   "alone (a "
                   "wrong pointer at every item draw would crash the game)";
    }
    // Reached only for a value outside the enumerators. With no default label, a compiler can warn
    // when a new finding is left unhandled.
    return "";
}

constexpr const char* kConditionalJump = "a two-byte conditional jump (jcc short)";
constexpr const char* kFloatLoad = "fld dword [address], whose address operand is replaced";
constexpr const char* kImmediateStore =
    "mov dword [register], immediate, whose immediate is replaced";

// Decodes the instruction at `instruction` in the mapped image and judges it with `fits`.
template <class Fits>
InstructionCheck CheckInstruction(const MappedImage& image, DisplayStep step, uint32_t site,
                                  uint32_t instruction, const char* expected, Fits fits)
{
    // The values follow InstructionCheck's field order. The check starts out failed, so the early
    // return below leaves asExpected false and bytes empty.
    InstructionCheck check{step, site, instruction, "", "unknown", expected, false};
    // Widened to 64 bits before subtracting; an instruction below the base would wrap to a huge
    // offset, and the test below rejects it before a pointer is formed.
    const uint64_t offset = uint64_t{instruction} - image.imageBase;
    if (instruction < image.imageBase || offset >= image.memory.size()) {
        check.decoded = "outside the image";
        return check;
    }
    const uint8_t* bytes = image.memory.data() + offset;
    // At least 1, because the offset is inside the image, and at most 16, which covers the longest
    // x86 instruction (15 bytes). With 3 bytes left in the image it is 3, which tells the decoder
    // where the buffer ends.
    const auto available =
        static_cast<uint32_t>(std::min<uint64_t>(image.memory.size() - offset, 16));
    const DecodedInstruction decoded = DecodeInstruction(bytes, available, instruction);
    // A failed decode has length 0; the report then shows six bytes, or fewer where the image ends
    // sooner.
    check.bytes =
        HexBytes({bytes, std::min<uint32_t>(available, decoded.length != 0 ? decoded.length : 6)});
    check.decoded = decoded.text;
    // The length test comes first, so `fits` judges only instructions that were really decoded.
    check.asExpected = decoded.length != 0 && fits(decoded);
    return check;
}

// The writes that lie outside their matched bytes: the two-byte site (7 bytes before its
// pattern), form A's height operand (+18, past the pattern) and form B's four immediates (the
// pattern ends inside the first).
std::vector<InstructionCheck> CheckInstructions(const MappedImage& image, const CheckReport& report)
{
    std::vector<InstructionCheck> checks;
    if (report.twoByteSiteFound) {
        checks.push_back(CheckInstruction(
            image, DisplayStep::None, report.twoByteSiteAddress, report.twoByteSiteAddress,
            kConditionalJump, [](const DecodedInstruction& d) {
                // 70 to 7F are the sixteen short conditional jumps. The length test keeps the site
                // to exactly the two bytes that belong to it.
                return d.length == 2 && d.opcode >= 0x70 && d.opcode <= 0x7F;
            }));
    }
    for (const PatchWrite& write : report.plan.writes) {
        if (write.step != DisplayStep::WidthHeight) {
            continue;
        }
        // Both kinds are opcode + ModRM with the replaced 4 bytes last.
        const uint32_t instruction = write.site - 2;
        // Of form A's writes only the height is checked here, since its operand lies past the
        // matched bytes. With the operand at +18, the instruction starts at +16.
        if (report.plan.widthHeightForm == WidthHeightForm::AddressLoads &&
            write.target == WriteTarget::HeightF) {
            checks.push_back(CheckInstruction(image, write.step, write.site, instruction,
                                              kFloatLoad, [](const DecodedInstruction& d) {
                                                  // D9 is shared by several x87 instructions; ModRM 05
                                                  // selects the load from a plain 32-bit address. D9
                                                  // 1D, for example, would be a store and fails.
                                                  return d.opcode == 0xD9 && d.hasModrm &&
                                                         d.modrm == 0x05;
                                              }));
        } else if (report.plan.widthHeightForm == WidthHeightForm::Immediates) {
            checks.push_back(CheckInstruction(image, write.step, write.site, instruction,
                                              kImmediateStore, [](const DecodedInstruction& d) {
                                                  const uint8_t rm = d.modrm & 7;
                                                  // Mode and register field must be zero: C7 01
                                                  // passes, C7 41 (a displacement follows) does not.
                                                  // Base 4 would add a SIB byte and base 5 an absolute
                                                  // address, so the four bytes after ModRM would no
                                                  // longer be the immediate. Opcode, ModRM and
                                                  // immediate make the length 6.
                                                  return d.opcode == 0xC7 && d.hasModrm &&
                                                         (d.modrm & 0xF8) == 0 && rm != 4 &&
                                                         rm != 5 && d.length == 6;
                                              }));
        }
    }
    return checks;
}

// Returns the closing sentence and sets `verdict` on each path; `notAdapted` is written only for
// Partial.
std::string ComputeSummary(const CheckReport& report, Verdict& verdict, std::string& notAdapted)
{
    // Both must be absent. An image with only one of them still counts as a known game and ends up
    // Partial at best.
    if (!report.entryFound && !report.plan.resolution.found) {
        verdict = Verdict::UnknownHost;
        return "not a game this plug-in knows: neither its entry routine nor its resolution stores "
               "are in the file";
    }
    std::string missing;
    auto add = [&](const std::string& what) { missing += (missing.empty() ? "" : "; ") + what; };
    if (!report.entryFound) {
        add("entry routine not in the file as stored (the plug-in waits for it; if it never "
            "appears, nothing is "
            "adapted)");
    }
    if (!report.twoByteSiteFound) {
        add("two-byte site");
    }
    std::string note;
    for (const StepReport& step : report.plan.steps) {
        // An unconfirmed step still writes, so it becomes a note and does not spoil the full
        // verdict; the other statuses except Applied add the step to the missing list.
        if (step.status == StepStatus::Unconfirmed) {
            note = " (" + std::string(StepName(step.step)) +
                   " unconfirmed: " + StepReason(report.plan, step) + ")";
        } else if (step.status != StepStatus::Applied) {
            add(StepName(step.step));
        }
    }
    // A step can be Applied and still fail here, because its pattern matched while the bytes
    // outside the pattern differ. One such mismatch is enough for Partial.
    for (const InstructionCheck& check : report.instructionChecks) {
        if (!check.asExpected) {
            add(std::string(check.step == DisplayStep::None ? "two-byte site"
                                                            : StepName(check.step)) +
                " (" + AddressText(check.instruction) + " holds " + check.decoded + ", not " +
                check.expected + ")");
        }
    }
    if (missing.empty()) {
        verdict = Verdict::AllSitesFound;
        return "every site found: the plug-in adapts the whole game" + note;
    }
    verdict = Verdict::Partial;
    notAdapted = missing;
    return "the plug-in would work partially; not adapted: " + missing;
}

}  // namespace

// Compares start addresses only, among the writes after `index`, so plan order decides which one
// lands. `index` must be a valid position; for the last write the range is empty and the answer is
// false.
bool OverwrittenLater(const PatchPlan& plan, size_t index)
{
    const uint32_t site = plan.writes[index].site;
    return std::any_of(plan.writes.begin() + static_cast<ptrdiff_t>(index) + 1, plan.writes.end(),
                       [&](const PatchWrite& w) { return w.site == site; });
}

std::string AddressText(uint32_t value)
{
    // "0x", eight digits and the terminator take 11 bytes, so 16 hold any 32-bit value.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string StepReason(const PatchPlan& plan, const StepReport& step)
{
    switch (step.status) {
        case StepStatus::Applied:
            return "";
        case StepStatus::Unconfirmed:
        case StepStatus::Refused:
            // The reason comes from the plan's finding about the display-object variable, not from
            // `step`.
            return DisplayVariableReason(plan);  // the only step with these
        case StepStatus::MissingSite:
            return "site not found (" + std::to_string(step.matchCount) + " of " +
                   std::to_string(step.matchesNeeded) + " matches)";
        case StepStatus::SkippedDependency:
            // A step numbered 0 has no number to show, so it is named alone; the others read as
            // "needs step N (name)".
            return StepRow(step.dependsOn).number == 0
                       ? "needs the " + std::string(StepName(step.dependsOn))
                       : "needs step " + StepNumber(step.dependsOn) + " (" +
                             StepName(step.dependsOn) + ")";
        case StepStatus::Unusable:
            return "the resolution cannot drive the game";
    }
    return "";
}

const char* WriteKindText(PatchKind kind)
{
    switch (kind) {
        case PatchKind::AddressOperand:
            return "address of";
        case PatchKind::FloatImmediate:
            return "value of";
        case PatchKind::Call:
            return "call to";
    }
    return "?";
}

CheckReport CheckImage(const MappedImage& image)
{
    CheckReport report;
    report.imageBase = image.imageBase;
    // Holds a raw pointer into image.memory, so those bytes must stay in place while the searches
    // and the planner run.
    const ImageView view{image.memory.data(), image.imageBase};

    BytePattern entry(kEntryPattern, view);
    report.entryFound = !entry.Expect(1).IsEmpty();
    report.entryAddress = entry.FirstMatch(0);
    BytePattern twoByte(kTwoByteSitePattern, view);
    report.twoByteSiteFound = !twoByte.IsEmpty();
    // Meaningful only when twoByteSiteFound is true; CheckInstructions tests that flag before
    // using the address.
    report.twoByteSiteAddress = twoByte.Match(0).Address(kTwoByteSiteOffset);

    const DisplayStepRow& storesRow = StepRow(DisplayStep::ResolutionStores);
    BytePattern stores(storesRow.pattern, view);
    // Only `found` depends on the image: the stores' pattern must match at least the number of
    // times its row demands. Width and height are the defaults either way.
    const HostResolution resolution{
        stores.Expect(storesRow.matchesNeeded).MatchCount() >= storesRow.matchesNeeded,
        kDefaultWidth, kDefaultHeight};
    report.plan = BuildPatchPlan(view, resolution);
    report.instructionChecks = CheckInstructions(image, report);
    // The outputs are fields of the very report passed in as const. This works because
    // ComputeSummary never reads verdict or notAdapted through `report`.
    report.summary = ComputeSummary(report, report.verdict, report.notAdapted);
    return report;
}

ExitStatus ExitStatusOf(const CheckReport& report)
{
    switch (report.verdict) {
        case Verdict::AllSitesFound:
            // The optional is tested before it is dereferenced. Warnings matter only under this
            // verdict; a strict Partial report still gives Partial.
            return report.strict && report.install && !report.install->warnings.empty()
                       ? ExitStatus::Warnings
                       : ExitStatus::Clean;
        case Verdict::Partial:
            return ExitStatus::Partial;
        case Verdict::UnknownHost:
            return ExitStatus::UnknownHost;
    }
    return ExitStatus::UnknownHost;
}

}  // namespace aa::check
