/*
 * Judges a mapped executable against the patch plan and turns the result into plain text or JSON.
 * CheckImage searches the image for the entry routine and the two-byte site, has BuildPatchPlan
 * plan the writes, decodes the instructions at sites the patterns do not cover and last derives
 * the verdict, so each stage reads what the earlier ones left in the CheckReport. Both formatters
 * read that finished report and share the helpers for names, addresses and reasons, which keeps
 * their wording the same. The installation part is not filled in here: where the report carries
 * one, it is printed, and under strict its warnings can change the exit status.
 */
#include "tools/check/check_report.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "display/display_steps.h"
#include "patterns/byte_pattern.h"
#include "tools/check/instruction_decode.h"

namespace aa::check {
namespace {

// The default resolution the host's own stores hold: what the checker plans with.
constexpr int32_t kDefaultWidth = 1024;
constexpr int32_t kDefaultHeight = 768;

const char* StepName(DisplayStep step)
{
    return StepRow(step).name;
}

// The number is 0 for a step that has none to show; Reason tests for that and then refers to the
// step by its name.
std::string StepNumber(DisplayStep step)
{
    return std::to_string(StepRow(step).number);
}

// The phrase is completed by the target's name, as in "address of" followed by WriteTargetName.
// The JSON report writes the same phrase as the value of "kind", so rewording it changes that
// output too.
const char* KindName(PatchKind kind)
{
    switch (kind) {
        case PatchKind::AddressOperand:
            return "address of";
        case PatchKind::FloatImmediate:
            return "value of";
        case PatchKind::Call:
            return "call to";
    }
    // Reached when the value is none of the listed kinds. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point at a new kind.
    return "?";
}

// Eight digits with leading zeros, so addresses line up: 0x401000 becomes "0x00401000". That is 10
// characters and the terminator, within the 16 of the buffer.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Starts with a space because FormatReport appends it straight after the match count; an unknown
// form adds nothing to the line.
std::string FormHint(const PatchPlan& plan)
{
    switch (plan.widthHeightForm) {
        case WidthHeightForm::AddressLoads:
            return " (form A: address loads)";
        case WidthHeightForm::Immediates:
            return " (form B: immediates)";
        case WidthHeightForm::None:
            return "";
    }
    return "";
}

// What the display-object variable check found, in words.
std::string DisplayVariableReason(const PatchPlan& plan)
{
    const std::string variable = Hex(kDisplayObjectVariable);
    switch (plan.displayVariable) {
        case DisplayVariableFinding::Confirmed:
            return "";
        case DisplayVariableFinding::Unconfirmed:
            return "the game's load of it is not in the file: the fixed address " + variable +
                   " is used, unconfirmed";
        // The load was found but names another address. Both addresses go into the text, so the
        // reader can compare what the game uses with what the plug-in expects.
        case DisplayVariableFinding::OtherVariable:
            return "the game's load of it at " + Hex(plan.displayVariableLoad) + " names " +
                   Hex(plan.displayVariableNamed) + ", not " + variable +
                   ": the item calls are left alone (a wrong pointer at every item draw would "
                   "crash the game)";
        case DisplayVariableFinding::OutsideWritable:
            return variable +
                   " lies outside every writable section of the image: the item calls are left "
                   "alone (a "
                   "wrong pointer at every item draw would crash the game)";
    }
    return "";
}

// Why a step writes nothing, or what it could not confirm, in words; empty for an applied step.
std::string Reason(const PatchPlan& plan, const StepReport& step)
{
    switch (step.status) {
        case StepStatus::Applied:
            return "";
        case StepStatus::Unconfirmed:
        case StepStatus::Refused:
            return DisplayVariableReason(plan);  // the only step with these
        // Gives the count found against the count needed: one match where two are needed reads
        // "site not found (1 of 2 matches)".
        case StepStatus::MissingSite:
            return "site not found (" + std::to_string(step.matchCount) + " of " +
                   std::to_string(step.matchesNeeded) + " matches)";
        case StepStatus::SkippedDependency:
            // A prerequisite numbered 0 is called by name alone, since "step 0" would tell the
            // reader nothing; any other is given as "needs step N (name)".
            return StepRow(step.dependsOn).number == 0
                       ? "needs the " + std::string(StepName(step.dependsOn))
                       : "needs step " + StepNumber(step.dependsOn) + " (" +
                             StepName(step.dependsOn) + ")";
        case StepStatus::Unusable:
            return "the resolution cannot drive the game";
    }
    return "";
}

// The writes of one step: one line each, or for many writes of one kind to one target (the
// factor multiplications) the target once and the sites six to a line.
std::string WriteLines(const PatchPlan& plan, DisplayStep step)
{
    // Pointers into plan.writes, in plan order. They stay valid because the plan is constant here
    // and outlives the call.
    std::vector<const PatchWrite*> writes;
    for (const PatchWrite& write : plan.writes) {
        if (write.step == step) {
            writes.push_back(&write);
        }
    }
    // Reads writes.front(), so it must not run on an empty list; the size test in front of all_of
    // sees to that.
    const auto sameAsFirst = [&](const PatchWrite* w) {
        return w->kind == writes.front()->kind && w->target == writes.front()->target;
    };
    std::string out;
    // One or two writes keep a line each even when they are alike. The short form needs three or
    // more, all of the same kind and target, because the target is printed once for the whole
    // group.
    if (writes.size() > 2 && std::all_of(writes.begin(), writes.end(), sameAsFirst)) {
        const StepReport* report = FindStep(plan, step);
        // Matches that got no write: 12 matches and 10 writes leave 2 that keep the game's own
        // constant. The comparison comes before the subtraction because the numbers are unsigned
        // and would wrap if there were fewer matches than writes.
        const uint32_t kept = report != nullptr && report->matchCount > writes.size()
                                  ? report->matchCount - static_cast<uint32_t>(writes.size())
                                  : 0;
        out += "           " + std::to_string(writes.size()) + " sites <- " +
               KindName(writes.front()->kind) + " " + WriteTargetName(writes.front()->target) +
               (kept != 0 ? " (" + std::to_string(kept) + " keep the game's own constant)"
                          : std::string()) +
               ":\n";
        for (size_t i = 0; i < writes.size(); ++i) {
            // Index 0, 6, 12 and so on opens an indented line. With 8 sites the line ends fall
            // after index 5 and index 7; with exactly 6 both conditions hold at index 5, yet one
            // line end is written.
            out += (i % 6 == 0 ? "           " : " ") + Hex(writes[i]->site);
            out += (i % 6 == 5 || i + 1 == writes.size()) ? "\n" : "";
        }
        return out;
    }
    // A step without writes skips this loop and returns an empty string, so FormatReport can
    // append the result without asking first.
    for (const PatchWrite* write : writes) {
        out += "           " + Hex(write->site) + " <- " + KindName(write->kind) + " " +
               WriteTargetName(write->target) + "\n";
    }
    return out;
}

// These phrases are worded to fit both places that use them: before "belongs there" in the text
// report and after "not" in the summary. The JSON report repeats them as "expected".
constexpr const char* kConditionalJump = "a two-byte conditional jump (jcc short)";
constexpr const char* kFloatLoad = "fld dword [address], whose address operand is replaced";
constexpr const char* kImmediateStore =
    "mov dword [register], immediate, whose immediate is replaced";

// Decodes the instruction at `instruction` in the mapped image and judges it with `fits`.
template <class Fits>
InstructionCheck CheckInstruction(const MappedImage& image, DisplayStep step, uint32_t site,
                                  uint32_t instruction, const char* expected, Fits fits)
{
    // Starts out as a failed check with asExpected false, so the early return for an address
    // outside the image need only say why.
    InstructionCheck check{step, site, instruction, "", "unknown", expected, false};
    // An instruction below the image base makes this subtraction wrap to a huge number. That does
    // no harm, because the offset is not used until both bounds have been tested. With base
    // 0x00400000, instruction 0x00401234 gives offset 0x1234.
    const uint64_t offset = uint64_t{instruction} - image.imageBase;
    if (instruction < image.imageBase || offset >= image.memory.size()) {
        check.decoded = "outside the image";
        return check;
    }
    const uint8_t* bytes = image.memory.data() + offset;
    // An x86 instruction has at most 15 bytes, so 16 are enough to decode one. Near the end of the
    // image fewer are left, and the decoder is told how many, so that it need not read past the
    // mapped memory.
    const auto available =
        static_cast<uint32_t>(std::min<uint64_t>(image.memory.size() - offset, 16));
    const DecodedInstruction decoded = DecodeInstruction(bytes, available, instruction);
    // A length of 0 means that nothing could be decoded. Six bytes are shown then, the length of
    // the two longer instructions expected here, so the reader still sees what stands at the
    // address.
    check.bytes = HexBytes(bytes, available, decoded.length != 0 ? decoded.length : 6);
    check.decoded = decoded.text;
    // The length is tested first, so `fits` is not asked about an instruction that failed to
    // decode.
    check.asExpected = decoded.length != 0 && fits(decoded);
    return check;
}

// The writes that lie outside their matched bytes: the two-byte site (7 bytes before its
// pattern), form A's height operand (+18, past the pattern) and form B's four immediates (the
// pattern ends inside the first).
std::vector<InstructionCheck> CheckInstructions(const MappedImage& image, const CheckReport& report)
{
    std::vector<InstructionCheck> checks;
    // The address means something only when the site was found. This check carries
    // DisplayStep::None, the mark by which both formatters and the summary tell it from the checks
    // that belong to a step.
    if (report.twoByteSiteFound) {
        checks.push_back(CheckInstruction(
            image, DisplayStep::None, report.twoByteSiteAddress, report.twoByteSiteAddress,
            kConditionalJump, [](const DecodedInstruction& d) {
                // Opcodes 70 to 7F are the short conditional jumps, one opcode byte and one
                // displacement byte. The length must be exactly 2 because two bytes, 90 90, are
                // written there: a longer instruction would be left with a stray tail.
                return d.length == 2 && d.opcode >= 0x70 && d.opcode <= 0x7F;
            }));
    }
    for (const PatchWrite& write : report.plan.writes) {
        if (write.step != DisplayStep::WidthHeight) {
            continue;
        }
        // Both kinds are opcode + ModRM with the replaced 4 bytes last.
        const uint32_t instruction = write.site - 2;
        // In form A just the height operand lies past the pattern, so the other writes of the step
        // need no check. A write at 0x00401012 belongs to the instruction at 0x00401010, two bytes
        // earlier.
        if (report.plan.widthHeightForm == WidthHeightForm::AddressLoads &&
            write.target == WriteTarget::HeightF) {
            checks.push_back(CheckInstruction(image, write.step, write.site, instruction,
                                              kFloatLoad, [](const DecodedInstruction& d) {
                                                  // D9 with ModRM 05 is fld dword with a plain 32-bit
                                                  // address: mod 00, register field 0, rm 5. Another
                                                  // register field would make it a different x87
                                                  // instruction, another mod or rm a different
                                                  // operand.
                                                  return d.opcode == 0xD9 && d.hasModrm &&
                                                         d.modrm == 0x05;
                                              }));
        } else if (report.plan.widthHeightForm == WidthHeightForm::Immediates) {
            checks.push_back(CheckInstruction(image, write.step, write.site, instruction,
                                              kImmediateStore, [](const DecodedInstruction& d) {
                                                  // The mask F8 demands mod 00 and register field 0.
                                                  // With rm 4 a SIB byte follows and with rm 5 a
                                                  // 4-byte address, which would push the immediate
                                                  // away from the third byte, where the write goes.
                                                  // Six bytes are the opcode, the ModRM byte and the
                                                  // 4-byte immediate: C7 00 and four bytes store to
                                                  // [eax].
                                                  const uint8_t rm = d.modrm & 7;
                                                  return d.opcode == 0xC7 && d.hasModrm &&
                                                         (d.modrm & 0xF8) == 0 && rm != 4 &&
                                                         rm != 5 && d.length == 6;
                                              }));
        }
    }
    return checks;
}

// One line when the instruction fits, and a second one naming what belongs there when it does not.
// "Today" is meant literally: the bytes are read from the image before any patch is applied.
std::string InstructionLine(const InstructionCheck& check)
{
    std::string out = "             holds today at " + Hex(check.instruction) + ": " + check.bytes +
                      "  " + check.decoded;
    out += check.asExpected ? " (as expected)\n"
                            : std::string("\n             NOT AS EXPECTED: ") + check.expected +
                                  " belongs there\n";
    return out;
}

// Needs the plan and the instruction checks filled in. CheckImage passes the report's own verdict
// field as `verdict`, so the report changes through that reference while this function runs and
// its verdict must not be read here.
std::string ComputeSummary(const CheckReport& report, Verdict& verdict)
{
    // Both must be absent. A packed game whose entry routine is hidden but whose resolution stores
    // are visible goes on to the partial verdict instead.
    if (!report.entryFound && !report.plan.resolution.found) {
        verdict = Verdict::UnknownHost;
        return "not a game this plug-in knows: neither its entry routine nor its resolution stores "
               "are in the file";
    }
    std::string missing;
    // Joins the entries with "; " and puts nothing before the first, so an empty string still
    // means that nothing is missing.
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
    // An unconfirmed step still writes, so it becomes a note and not a missing part: the verdict
    // can stay AllSitesFound. The note is attached to that text alone and does not appear in the
    // partial one.
    for (const StepReport& step : report.plan.steps) {
        if (step.status == StepStatus::Unconfirmed) {
            note = " (" + std::string(StepName(step.step)) +
                   " unconfirmed: " + Reason(report.plan, step) + ")";
        } else if (step.status != StepStatus::Applied) {
            add(StepName(step.step));
        }
    }
    // A site can be matched and its step applied while the instruction beside it is not the
    // expected one. That alone lowers the verdict to partial, since the write would land in
    // something else.
    for (const InstructionCheck& check : report.instructionChecks) {
        if (!check.asExpected) {
            add(std::string(check.step == DisplayStep::None ? "two-byte site"
                                                            : StepName(check.step)) +
                " (" + Hex(check.instruction) + " holds " + check.decoded + ", not " +
                check.expected + ")");
        }
    }
    if (missing.empty()) {
        verdict = Verdict::AllSitesFound;
        return "every site found: the plug-in adapts the whole game" + note;
    }
    verdict = Verdict::Partial;
    return "the plug-in would work partially; not adapted: " + missing;
}

}  // namespace

// The order is fixed: the instruction checks read the two-byte site and the planned writes, and
// the summary reads all of it.
CheckReport CheckImage(const MappedImage& image)
{
    CheckReport report;
    report.imageBase = image.imageBase;
    const ImageView view{image.memory.data(), image.imageBase};

    BytePattern entry(kEntryPattern, view);
    report.entryFound = !entry.Expect(1).IsEmpty();
    // Stored whether or not there was a match, as is the two-byte address below; the formatters
    // print each one only after testing its found flag.
    report.entryAddress = entry.FirstMatch(0);
    BytePattern twoByte(kTwoByteSitePattern, view);
    report.twoByteSiteFound = !twoByte.IsEmpty();
    report.twoByteSiteAddress = twoByte.Match(0).Address(kTwoByteSiteOffset);

    const DisplayStepRow& storesRow = StepRow(DisplayStep::ResolutionStores);
    BytePattern stores(storesRow.pattern, view);
    // The width and height are the assumed defaults, not values read from the image. The search
    // decides just the found flag, by comparing the number of matches with the number the step's
    // row demands.
    const HostResolution resolution{
        stores.Expect(storesRow.matchesNeeded).MatchCount() >= storesRow.matchesNeeded,
        kDefaultWidth, kDefaultHeight};
    report.plan = BuildPatchPlan(view, resolution);
    report.instructionChecks = CheckInstructions(image, report);
    report.summary = ComputeSummary(report, report.verdict);
    return report;
}

// The verdict's own number is the exit status. Under strict, installation warnings replace it when
// every site was found; a partial or unknown verdict is the graver news and stays as it is.
int ExitStatus(const CheckReport& report)
{
    if (report.strict && report.verdict == Verdict::AllSitesFound && report.install &&
        !report.install->warnings.empty()) {
        return static_cast<int>(Verdict::Warnings);
    }
    return static_cast<int>(report.verdict);
}

std::string FormatReport(const std::string& file, const CheckReport& report)
{
    std::string out = "anyaspect-check " ANYASPECT_VERSION ": " + file + " (image base " +
                      Hex(report.imageBase) + ")\n";
    if (report.entryFound) {
        out += "start    entry routine                  found at " + Hex(report.entryAddress) +
               ": jump to the plug-in written over its first 5 bytes\n";
    } else {
        out +=
            "start    entry routine                  not in the file as stored: the plug-in will "
            "wait for it "
            "(a packed executable unpacks it at run time)\n";
    }
    if (report.twoByteSiteFound) {
        out += "start    two-byte site                  found: 90 90 at " +
               Hex(report.twoByteSiteAddress) + "\n";
        // Picks out the two-byte check, marked None; the others are printed further down, each
        // beneath the step it belongs to.
        for (const InstructionCheck& check : report.instructionChecks) {
            out += check.step == DisplayStep::None ? InstructionLine(check) : "";
        }
    } else {
        out +=
            "start    two-byte site                  not found: only this side patch is left out\n";
    }
    const PatchPlan& plan = report.plan;
    for (const StepReport& step : plan.steps) {
        // The two padded columns and their spaces take 40 characters as long as the texts fit
        // them. A longer name widens the line, and snprintf cuts it at the buffer's end instead of
        // running over.
        char head[80];
        std::snprintf(head, sizeof head, "%-8s %-30s ", StepLabelOf(step.step).text,
                      StepName(step.step));
        out += head;
        std::string status = StepStatusName(step.status);
        if (StepRow(step.step).search != StepSearch::Computed) {  // a computed step has no matches
            // Pads a shorter status to 12 characters and cuts a longer one, so the match counts
            // stand in one column.
            status.resize(12, ' ');
            status += ' ';
            status += std::to_string(step.matchCount);
            status += step.matchCount == 1 ? " match" : " matches";
        }
        out += status;
        if (step.step == DisplayStep::WidthHeight) {
            out += FormHint(plan);
        }
        if (step.step == DisplayStep::ResolutionStores && plan.resolution.found) {
            out += ", planned at " + std::to_string(plan.resolution.width) + " x " +
                   std::to_string(plan.resolution.height);
        }
        // The address is printed for an applied step alone; otherwise the line ends with the
        // reason.
        if (step.step == DisplayStep::HostFactor && step.status == StepStatus::Applied) {
            out += ", factor at " + Hex(plan.hostFactorAddress);
        }
        if (step.step == DisplayStep::ItemContinuation && step.status == StepStatus::Applied) {
            out += ", at " + Hex(plan.continuationAddress);
        }
        if (step.step == DisplayStep::DisplayObjectVariable && step.status == StepStatus::Applied) {
            out += ", the game's load at " + Hex(plan.displayVariableLoad) + " names " +
                   Hex(kDisplayObjectVariable);
        }
        // An unconfirmed step lands here as well: it has writes to list below and still needs its
        // doubt explained.
        if (step.status != StepStatus::Applied) {
            out += ": " + Reason(plan, step);
        }
        out += "\n";
        out += WriteLines(plan, step.step);
        for (const InstructionCheck& check : report.instructionChecks) {
            out += check.step == step.step ? InstructionLine(check) : "";
        }
    }
    out += "verdict: " + report.summary + "\n";
    if (report.install) {
        out += "\n" + FormatInstallReport(*report.install);
    }
    return out;
}

// Returns the text with its quotes. Bytes from 0x80 up pass through unchanged, so the text has to
// be UTF-8 for the result to be proper JSON.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass for a control
        // character in the comparison below; the cast prevents that.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned{byte});
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Built by hand, so each piece carries its own comma and line end; a new key must keep to that.
// Addresses are written as strings because JSON has no hexadecimal numbers.
std::string FormatReportJson(const std::string& file, const CheckReport& report)
{
    const PatchPlan& plan = report.plan;
    std::string out = "{\n";
    out += "  \"file\": " + JsonString(file) + ",\n";
    out += "  \"version\": \"" ANYASPECT_VERSION "\",\n";
    out += "  \"imageBase\": \"" + Hex(report.imageBase) + "\",\n";
    // The address key is left out when the routine was not found, unlike the addresses further
    // down, which are then present as null. The two-byte site follows the same rule as this one.
    out += "  \"entryRoutine\": {\"found\": " + std::string(report.entryFound ? "true" : "false") +
           (report.entryFound ? ", \"address\": \"" + Hex(report.entryAddress) + "\"" : "") +
           "},\n";
    out += "  \"twoByteSite\": {\"found\": " +
           std::string(report.twoByteSiteFound ? "true" : "false") +
           (report.twoByteSiteFound ? ", \"address\": \"" + Hex(report.twoByteSiteAddress) + "\""
                                    : "") +
           "},\n";
    // Width and height are written even when found is false, so a reader has to look at the flag
    // first.
    out +=
        "  \"resolution\": {\"found\": " + std::string(plan.resolution.found ? "true" : "false") +
        ", \"width\": " + std::to_string(plan.resolution.width) +
        ", \"height\": " + std::to_string(plan.resolution.height) + "},\n";
    const char* form = plan.widthHeightForm == WidthHeightForm::AddressLoads ? "A"
                       : plan.widthHeightForm == WidthHeightForm::Immediates ? "B"
                                                                             : nullptr;
    out += "  \"widthHeightForm\": " + (form != nullptr ? JsonString(form) : std::string("null")) +
           ",\n";
    out += "  \"hostFactorAddress\": " +
           (plan.hostFactorAddress != 0 ? "\"" + Hex(plan.hostFactorAddress) + "\""
                                        : std::string("null")) +
           ",\n";
    out += "  \"continuationAddress\": " +
           (plan.continuationFound ? "\"" + Hex(plan.continuationAddress) + "\""
                                   : std::string("null")) +
           ",\n";
    // The last text is the fallback of the chain, so a finding added to the enumeration would be
    // reported as "outside writable sections" until it gets a branch here.
    const char* finding = plan.displayVariable == DisplayVariableFinding::Confirmed ? "confirmed"
                          : plan.displayVariable == DisplayVariableFinding::Unconfirmed
                              ? "unconfirmed"
                          : plan.displayVariable == DisplayVariableFinding::OtherVariable
                              ? "other variable"
                              : "outside writable sections";
    // A load address of 0 stands for no load found. It decides "named" as well, because the named
    // address was taken from that load and means nothing without it.
    out += "  \"displayObjectVariable\": {\"address\": \"" + Hex(kDisplayObjectVariable) +
           "\", \"finding\": " + JsonString(finding) + ", \"load\": " +
           (plan.displayVariableLoad != 0 ? "\"" + Hex(plan.displayVariableLoad) + "\""
                                          : std::string("null")) +
           ", \"named\": " +
           (plan.displayVariableLoad != 0 ? "\"" + Hex(plan.displayVariableNamed) + "\""
                                          : std::string("null")) +
           "},\n";
    out += "  \"steps\": [\n";
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        const StepReport& step = plan.steps[i];
        out += "    {\"step\": " + StepNumber(step.step) +
               ", \"name\": " + JsonString(StepName(step.step)) +
               ", \"status\": " + JsonString(StepStatusName(step.status)) +
               ", \"matches\": " + std::to_string(step.matchCount) +
               ", \"matchesNeeded\": " + std::to_string(step.matchesNeeded);
        if (step.status != StepStatus::Applied) {
            out += ", \"reason\": " + JsonString(Reason(plan, step));
        }
        out += ", \"writes\": [";
        // The loop skips writes of other steps, so the index cannot tell which one comes first in
        // this list; the flag can, and it places the commas. Unlike the text report, every write
        // is listed by itself, however alike they are.
        bool first = true;
        for (const PatchWrite& write : plan.writes) {
            if (write.step != step.step) {
                continue;
            }
            out += std::string(first ? "" : ", ") + "{\"site\": \"" + Hex(write.site) +
                   "\", \"kind\": " + JsonString(KindName(write.kind)) +
                   ", \"target\": " + JsonString(WriteTargetName(write.target)) + "}";
            first = false;
        }
        out += "]}" + std::string(i + 1 < plan.steps.size() ? "," : "") + "\n";
    }
    out += "  ],\n";
    out += "  \"instructionChecks\": [";
    for (size_t i = 0; i < report.instructionChecks.size(); ++i) {
        const InstructionCheck& check = report.instructionChecks[i];
        // The separator goes before each entry, so the last one has no trailing comma. With no
        // entries the array closes on the same line as [].
        out += std::string(i == 0 ? "\n" : ",\n") + "    {\"step\": " +
               (check.step == DisplayStep::None ? std::string("null") : StepNumber(check.step)) +
               ", \"site\": \"" + Hex(check.site) + "\", \"instruction\": \"" +
               Hex(check.instruction) + "\", \"bytes\": " + JsonString(check.bytes) +
               ", \"decoded\": " + JsonString(check.decoded) +
               ", \"expected\": " + JsonString(check.expected) +
               ", \"asExpected\": " + (check.asExpected ? "true" : "false") + "}";
    }
    out += report.instructionChecks.empty() ? "],\n" : "\n  ],\n";
    if (report.install) {
        out += "  \"installation\": " + FormatInstallJson(*report.install, "  ") + ",\n";
    }
    // Takes the number from ExitStatus and not from the verdict directly. Under strict it can
    // therefore say Warnings while the text beside it still says that every site was found.
    out += "  \"verdict\": {\"exitStatus\": " + std::to_string(ExitStatus(report)) +
           ", \"text\": " + JsonString(report.summary) + "}\n";
    out += "}\n";
    return out;
}

}  // namespace aa::check
