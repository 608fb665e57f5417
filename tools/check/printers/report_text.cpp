/*
 * Lays out the check report as plain text for a person, by appending to strings. FormatReport puts
 * the answer first, then a blank line, then the body, which goes through the start-up sites, the
 * plan's steps, the verdict and, if there is one, the installation. The helpers that produce whole
 * lines end them with a newline themselves, so their results can be joined without separators.
 * Labels are padded by hand to fixed columns, so a new label has to keep the same width.
 */
#include "tools/check/printers/report_text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "display/display_steps.h"
#include "tools/check/text/list_text.h"

namespace aa::check {
namespace {

const char* StepName(DisplayStep step)
{
    return StepRow(step).name;
}

// The hint starts with a space because it is appended directly to the step's status; with no form,
// nothing is added.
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

// The writes of one step: one line each, or for many writes of one kind to one target (the
// factor multiplications) the target once and the sites six to a line.
std::string WriteLines(const PatchPlan& plan, DisplayStep step)
{
    // The pointers refer to elements of the plan's own list, which stays unchanged for the whole
    // call.
    std::vector<const PatchWrite*> writes;
    uint32_t overwritten = 0;  // sites a later step writes: listed under that step
    for (size_t i = 0; i < plan.writes.size(); ++i) {
        if (plan.writes[i].step != step) {
            continue;
        }
        if (OverwrittenLater(plan, i)) {
            ++overwritten;
        } else {
            writes.push_back(&plan.writes[i]);
        }
    }
    // A step whose writes are all overwritten later prints nothing here, not even a note about
    // them. The return also ensures that front() below has an element to refer to.
    if (writes.empty()) {
        return "";
    }
    const auto sameAsFirst = [&](const PatchWrite* w) {
        return w->kind == writes.front()->kind && w->target == writes.front()->target;
    };
    std::string out;
    // One or two writes, or writes that differ in kind or target, get a line each, because the
    // short form names the kind and target just once, for all of them.
    if (writes.size() > 2 && std::all_of(writes.begin(), writes.end(), sameAsFirst)) {
        const StepReport* report = FindStep(plan, step);
        const auto planned = static_cast<uint32_t>(writes.size()) + overwritten;
        // Matches without a planned write keep what the game has. With 42 matches, 38 sites listed
        // and 1 overwritten, planned is 39 and kept is 3. The comparison comes first because the
        // subtraction is unsigned: 5 matches less 6 planned would wrap round to a huge count.
        const uint32_t kept =
            report != nullptr && report->matchCount > planned ? report->matchCount - planned : 0;
        std::string aside;
        if (kept != 0) {
            aside = std::to_string(kept) + " keep the game's own constant";
        }
        // Both remarks can apply, and then a semicolon separates them, as in "3 keep the game's
        // own constant; 1 is written by a later step, listed there".
        if (overwritten != 0) {
            aside += (aside.empty() ? "" : "; ") + std::to_string(overwritten) +
                     (overwritten == 1 ? " is written by a later step, listed there"
                                       : " are written by a later step, listed there");
        }
        out += "           " + std::to_string(writes.size()) + " sites <- " +
               WriteKindText(writes.front()->kind) + " " + WriteTargetName(writes.front()->target) +
               (aside.empty() ? std::string() : " (" + aside + ")") + ":\n";
        // Index 0, 6, 12 and so on starts a line with the indent, and index 5, 11 and so on ends
        // one. Eight sites give a line of six and a line of two. The last site ends its line too,
        // and the single condition prevents a second newline when the count is a multiple of six.
        for (size_t i = 0; i < writes.size(); ++i) {
            out += (i % 6 == 0 ? "           " : " ") + AddressText(writes[i]->site);
            out += (i % 6 == 5 || i + 1 == writes.size()) ? "\n" : "";
        }
        return out;
    }
    for (const PatchWrite* write : writes) {
        out += "           " + AddressText(write->site) + " <- " + WriteKindText(write->kind) +
               " " + WriteTargetName(write->target) + "\n";
    }
    return out;
}

// Takes one line when the bytes are as expected and two when they are not, the second naming what
// belongs there.
std::string InstructionLine(const InstructionCheck& check)
{
    std::string out = "             holds today at " + AddressText(check.instruction) + ": " +
                      check.bytes + "  " + check.decoded;
    out += check.asExpected ? " (as expected)\n"
                            : std::string("\n             NOT AS EXPECTED: ") + check.expected +
                                  " belongs there\n";
    return out;
}

}  // namespace

std::string FormatInstallReport(const InstallReport& report)
{
    std::string out = "installation in " + report.folder + "\n";
    out +=
        "install  plug-in copies                 " + ListText(report.pluginCopies, "none") + "\n";
    // Settings entries can exist without any plug-in copy, and then a remark that one is not
    // loaded would make no sense, so the loop does not run.
    for (size_t i = 0; i < report.settings.size() && !report.pluginCopies.empty(); ++i) {
        if (!report.settings[i].loads) {
            out += "           " + report.settings[i].plugin +
                   " is not loaded: a plug-in of that name is loaded before it\n";
        }
    }
    if (report.loaders.empty()) {
        out += "install  plug-in loader                 none\n";
    }
    for (const LoaderFile& loader : report.loaders) {
        out += "install  plug-in loader                 " + loader.name + ": " +
               IdentityText(loader.identity) +
               (loader.imported ? "; the game imports it" : "; the game does not import it");
        // Without an entry just the source is named, otherwise the entry and where it came from.
        if (loader.wine) {
            out += "; under Wine " + (loader.wine->entry.empty()
                                          ? loader.wine->source
                                          : loader.wine->entry + " from " + loader.wine->source);
        }
        out += loader.loaded ? "; loaded\n" : "; not loaded\n";
    }
    out += "install  loader names the game imports  " +
           ListText(report.importedProxyNames, "none") + "\n";
    out += "install  acting loader                  " +
           (report.actingLoader.empty() ? std::string("none") : report.actingLoader) + "\n";
    // There are three cases. A known acting copy is an index into the settings list, which must be
    // in range because it is not checked here. Without a loader or without copies the answer is
    // "none". With both but no known copy, the loader's own order decides.
    out +=
        "install  acting copy                    " +
        (report.actingCopy ? report.settings[*report.actingCopy].plugin
                           : std::string(report.actingLoader.empty() || report.pluginCopies.empty()
                                             ? "none"
                                             : "decided by that loader's order")) +
        "\n";
    out += "install  name for the project's loader  " + report.loaderName + "\n";
    for (const PluginSettings& entry : report.settings) {
        const SettingsFileReport& settings = entry.settings;
        out += "settings " + entry.settingsFile + " (read by " + entry.plugin +
               "): " + SettingsStateText(settings.state) +
               (settings.encoding.empty() ? std::string() : ", " + settings.encoding) + "\n";
        for (const SettingReading& value : settings.values) {
            // A long value is cut at 159 characters. The line number and the newline are appended
            // outside this buffer, so a cut cannot swallow them.
            char line[160];
            std::snprintf(line, sizeof line, "           [%s] %-10s = %-10s %s", value.section,
                          value.key, value.value.c_str(),
                          value.fromFile ? "from the file" : "default");
            out += line;
            out += value.line != 0 ? ", line " + std::to_string(value.line) + "\n" : "\n";
        }
    }
    // A warning may run over several lines. Nine spaces after each newline put the continuation
    // under the text that follows "warning: ", which is nine characters long.
    for (const std::string& warning : report.warnings) {
        std::string indented;
        for (const char c : warning) {
            indented += c;
            if (c == '\n') {
                indented += "         ";
            }
        }
        out += "warning: " + indented + "\n";
    }
    out +=
        "installation: " +
        (report.warnings.empty() ? std::string("no warnings")
                                 : std::to_string(report.warnings.size()) +
                                       (report.warnings.size() == 1 ? " warning" : " warnings")) +
        "\n";
    return out;
}

// The labels "answer", "do" and "note" are each padded to nine characters so that the texts line
// up.
std::string FormatAnswer(const Answer& answer)
{
    std::string out = "answer   " + answer.summary + "\n";
    for (const std::string& action : answer.actions) {
        out += "do       " + action + "\n";
    }
    for (const std::string& note : answer.notes) {
        out += "note     " + note + "\n";
    }
    return out;
}

std::string VersionText()
{
    // The literals are joined at compile time, which works only while ANYASPECT_VERSION is a macro
    // that expands to a string literal.
    return "anyaspect-check " ANYASPECT_VERSION "\n";
}

std::string FormatReport(const std::string& file, const CheckReport& report, const Answer& answer)
{
    return FormatAnswer(answer) + "\n" + FormatReportBody(file, report);
}

std::string FormatReportBody(const std::string& file, const CheckReport& report)
{
    std::string out = "anyaspect-check " ANYASPECT_VERSION ": " + file + " (image base " +
                      AddressText(report.imageBase) + ")\n";
    if (report.entryFound) {
        out += "start    entry routine                  found at " +
               AddressText(report.entryAddress) +
               ": jump to the plug-in written over its first 5 bytes\n";
    } else {
        out +=
            "start    entry routine                  not in the file as stored: the plug-in will "
            "wait for it "
            "(a packed executable unpacks it at run time)\n";
    }
    if (report.twoByteSiteFound) {
        out += "start    two-byte site                  found: 90 90 at " +
               AddressText(report.twoByteSiteAddress) + "\n";
        // Checks without a step belong to this site and are printed here; those with a step appear
        // under it further down. When the site is not found, the former are not printed.
        for (const InstructionCheck& check : report.instructionChecks) {
            out += check.step == DisplayStep::None ? InstructionLine(check) : "";
        }
    } else {
        out +=
            "start    two-byte site                  not found: only this side patch is left out\n";
    }
    const PatchPlan& plan = report.plan;
    for (const StepReport& step : plan.steps) {
        // The format takes at least 40 characters: 8 and 30 for the columns and a space after
        // each. A longer name pushes the rest of its line to the right instead of being cut, up to
        // the size of the buffer.
        char head[80];
        std::snprintf(head, sizeof head, "%-8s %-30s ", StepLabelOf(step.step).text,
                      StepName(step.step));
        out += head;
        std::string status = StepStatusName(step.status);
        if (StepRow(step.step).search != StepSearch::Computed) {  // a computed step has no matches
            // Pads the status to twelve characters so that the match counts line up; a
            // seven-letter status gets five spaces. The same call would cut a status longer than
            // twelve.
            status.resize(12, ' ');
            status += ' ';
            status += std::to_string(step.matchCount);
            status += step.matchCount == 1 ? " match" : " matches";
        }
        out += status;
        if (step.step == DisplayStep::WidthHeight) {
            out += FormHint(plan);
        }
        // This detail depends on the resolution having been found, not on the step's status, so it
        // can stand before the reason of a step that was not applied. The addresses below are
        // shown for applied steps alone.
        if (step.step == DisplayStep::ResolutionStores && plan.resolution.found) {
            out += ", planned at " + std::to_string(plan.resolution.width) + " x " +
                   std::to_string(plan.resolution.height);
        }
        if (step.step == DisplayStep::HostFactor && step.status == StepStatus::Applied) {
            out += ", factor at " + AddressText(plan.hostFactorAddress);
        }
        if (step.step == DisplayStep::ItemContinuation && step.status == StepStatus::Applied) {
            out += ", at " + AddressText(plan.continuationAddress);
        }
        if (step.step == DisplayStep::DisplayObjectVariable && step.status == StepStatus::Applied) {
            out += ", the game's load at " + AddressText(plan.displayVariableLoad) + " names " +
                   AddressText(kDisplayObjectVariable);
        }
        if (step.status != StepStatus::Applied) {
            out += ": " + StepReason(plan, step);
        }
        out += "\n";
        // Has to come after the newline above, because the writes and the instruction checks are
        // whole lines of their own beneath the step's line.
        out += WriteLines(plan, step.step);
        for (const InstructionCheck& check : report.instructionChecks) {
            out += check.step == step.step ? InstructionLine(check) : "";
        }
    }
    out += "verdict: " + report.summary + "\n";
    // The empty line is added here, not in FormatInstallReport, so that the installation part can
    // also be printed alone.
    if (report.install) {
        out += "\n" + FormatInstallReport(*report.install);
    }
    return out;
}

}  // namespace aa::check
