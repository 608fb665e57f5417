/*
 * Reports what the plug-in has done inside running processes, as text or as JSON, both from the
 * same RunningReport. Each format goes through the processes in order and stops early for one that
 * could not be read. Planned steps and the sites inspected in memory are separate lists, joined
 * here by the step that each site's write names. Steps and display values are shown only for a
 * process in the patched state. The two formats differ in detail: the text singles out sites that
 * are not as written, while the JSON lists them all.
 */
#include "tools/check/printers/running_report.h"

#include <bit>
#include <cstdio>

#include "display/display_steps.h"
#include "tools/check/model/check_report.h"
#include "tools/check/model/install_doctor.h"
#include "tools/check/printers/json_writer.h"
#include "tools/check/printers/report_json.h"
#include "tools/check/text/hex_bytes.h"
#include "tools/check/text/path_text.h"

namespace aa::check {
namespace {

using Layout = JsonWriter::Layout;

// A single in nine significant digits, enough to read back to the same single (not always
// the shortest such text), and its bits.
std::string Float(float value)
{
    // Sign, nine digits, point and exponent take at most 15 characters and the bits in brackets 13
    // more, so the buffer is ample. A value of 1 gives "1 (0x3F800000)".
    char text[48];
    std::snprintf(text, sizeof text, "%.9g (0x%08X)", double{value},
                  std::bit_cast<uint32_t>(value));
    return text;
}

// Whole seconds, rounded down: 1999 ms gives "1 s" and 999 ms gives "0 s".
std::string Seconds(uint64_t ms)
{
    return std::to_string(ms / 1000) + " s";
}

// The index is not checked, so it must be that of an existing copy. That holds for the loop over
// the copies and is required of the entry routine's copy number as well.
std::string CopyName(const RunningProcess& process, size_t i)
{
    return process.copies[i].path;
}

// The sites of one step by state: "2 of 2 written", "41 of 42 written, 1 other".
std::string StepSites(const RunningProcess& process, DisplayStep step)
{
    uint32_t planned = 0, written = 0, own = 0, other = 0, unreadable = 0;
    for (const SiteCheck& site : process.sites) {
        if (site.write.step == step) {
            ++planned;
            // Each comparison adds 1 or 0, so a site raises the total and the counter for its
            // state.
            written += site.state == SiteState::Written;
            own += site.state == SiteState::GameOwn;
            other += site.state == SiteState::Other;
            unreadable += site.state == SiteState::Unreadable;
        }
    }
    // The empty text tells StepsText that the step has no sites, so that it prints the step's
    // status instead of "0 of 0 written".
    if (planned == 0) {
        return "";
    }
    std::string out = std::to_string(written) + " of " + std::to_string(planned) + " written";
    // Counts of zero are left out, so a fully written step reads simply "2 of 2 written".
    out += own != 0 ? ", " + std::to_string(own) + " the game's own" : "";
    out += other != 0 ? ", " + std::to_string(other) + " other" : "";
    out += unreadable != 0 ? ", " + std::to_string(unreadable) + " unreadable" : "";
    return out;
}

std::string StepsText(const RunningProcess& process)
{
    std::string out = "plan     " + process.planNote + "\n";
    for (const StepReport& step : process.plan.steps) {
        const DisplayStepRow& row = StepRow(step.step);
        char head[80];
        // The string built for the step's number is a temporary that lives until the end of this
        // statement, long enough for snprintf. Keeping its c_str() in a variable beforehand would
        // leave a dangling pointer.
        std::snprintf(head, sizeof head, "%-8s %-30s ",
                      row.number == 0 ? "check" : ("step " + std::to_string(row.number)).c_str(),
                      row.name);
        const std::string sites = StepSites(process, step.step);
        // The site counts replace the status only for an applied step that has sites. For any
        // other step the status says more than a count would.
        out += head +
               (sites.empty() || step.status != StepStatus::Applied
                    ? std::string(StepStatusName(step.status))
                    : sites) +
               "\n";
        // Written sites are already covered by the count above, so just the exceptions get a line,
        // with the bytes found there and, where known, the bytes the plug-in writes.
        for (const SiteCheck& site : process.sites) {
            if (site.write.step == step.step && site.state != SiteState::Written) {
                out += "           " + AddressText(site.write.site) + " holds " +
                       HexBytes(site.now) + ": " + SiteStateName(site.state) +
                       (site.state == SiteState::Other ? " (another program wrote there)" : "") +
                       (site.expected.empty() ? ""
                                              : "; the plug-in writes " + HexBytes(site.expected)) +
                       "\n";
            }
        }
    }
    return out;
}

// The single-precision values come with their bits, so that two values that look alike in decimal
// can still be told apart.
std::string ValuesText(const MetricsInUse& metrics)
{
    if (!metrics.found) {
        return "values   not found: no planned site names the plug-in's display values\n";
    }
    const DisplayMetricsBlock& v = metrics.values;
    return "values   resolution " + std::to_string(v.Width) + " x " + std::to_string(v.Height) +
           ", aspect ratio " + Float(v.AspectRatio) + "\n" + "         horizontal scale " +
           Float(v.HorizontalScale) + ", horizontal offset " + Float(v.HorizontalOffset) + "\n" +
           "         field-of-view multiplier " + Float(v.FovMultiplier) + "\n" +
           "         (DisplayMetrics at " + AddressText(metrics.address) + ")\n";
}

// Shows the file as it is now, which need not be what the game is using. The remarks on the
// heading and on the values keep the two apart.
std::string SettingsText(const SettingsNow& settings)
{
    const SettingsFileReport& report = settings.report;
    std::string out = "settings " + PathText(report.path) + ": " + SettingsStateText(report.state) +
                      (settings.changedSinceStart
                           ? ", changed since the game started: the values in use are the ones "
                             "it held then; its new values act from the game's next start"
                           : "") +
                      "\n";
    for (const SettingReading& value : report.values) {
        // As in the installation report, a long value is cut to fit, while the line number and the
        // remark are added outside the buffer.
        char line[160];
        std::snprintf(line, sizeof line, "           [%s] %-10s = %-10s %s", value.section,
                      value.key, value.value.c_str(), value.fromFile ? "from the file" : "default");
        out += line;
        out += value.line != 0 ? ", line " + std::to_string(value.line) : std::string();
        // Wrapping the key in a string_view compares the characters; comparing two plain pointers
        // would compare addresses. A non-empty fovFactorInUse means there is a value in use to
        // show beside the file's.
        const bool differs =
            !settings.fovFactorInUse.empty() && std::string_view(value.key) == kFovFactor.key;
        // The factor's own remark takes precedence because it says more: it also names the value
        // in use. Other values are just marked as the file's present ones, and only if the file
        // has changed.
        out += differs ? " (its value now; in use: " + settings.fovFactorInUse + ")\n"
               : settings.changedSinceStart ? " (its value now)\n"
                                            : "\n";
    }
    return out;
}

std::string ProcessText(const RunningProcess& process)
{
    std::string out =
        "process  " + std::to_string(process.pid) + " " + process.exe +
        (process.exePath.empty() ? "" : " (" + process.exePath + ")") +
        (process.runningMs != 0 ? ", running for " + Seconds(process.runningMs) : "") + "\n";
    // A process that could not be read has nothing else to show, so the reason takes the place of
    // the answer.
    if (!process.unreadable.empty()) {
        return out + "answer   " + process.unreadable + "\n";
    }
    out += "answer   " + process.answer + "\n";
    // Without the plug-in in the process, the lines on copies, loaders, state and settings are
    // skipped.
    if (process.state == HandOver::NotLoaded) {
        return out;
    }
    for (size_t i = 0; i < process.copies.size(); ++i) {
        // The label stands on the first line and spaces of the same width on the rest. With a
        // single copy there is no doubt about which one acts, so the remark appears only from two
        // copies on.
        out += std::string(i == 0 ? "copies   " : "         ") + CopyName(process, i) +
               (process.copies.size() > 1
                    ? (i == process.actingCopy ? " (acting)" : " (loaded too: only one copy acts)")
                    : "") +
               "\n";
    }
    if (process.loaders.empty()) {
        out += "loader   none of a proxy name in the game's folder\n";
    }
    for (size_t i = 0; i < process.loaders.size(); ++i) {
        const LoadedModule& loader = process.loaders[i];
        out += std::string(i == 0 ? "loader   " : "         ") + loader.path +
               (loader.ownLoader
                    ? " (the project's own loader)"
                    : " (another program's" +
                          (loader.description.empty() ? std::string() : ": " + loader.description) +
                          ")") +
               "\n";
    }
    out += "state    " + std::string(HandOverName(process.state));
    // The redirection is tested first because it carries more: where the jump leads and in which
    // copy that lies. An entry routine that is merely present is reported as the game's own.
    if (process.entry.redirected) {
        out += ": the entry routine at " + AddressText(process.entry.address) + " jumps to " +
               AddressText(process.entry.destination) + " in " +
               CopyName(process, process.entry.copy);
    } else if (process.entry.present) {
        out +=
            ": the entry routine at " + AddressText(process.entry.address) + " is the game's own";
    } else {
        out += ": no entry routine in the game's image";
    }
    out += "\n";
    // The plan and the display values are shown for this state alone; in the others the state line
    // has to do.
    if (process.state == HandOver::Patched) {
        out += StepsText(process) + ValuesText(process.metrics);
    }
    if (process.settings) {
        out += SettingsText(*process.settings);
    }
    return out;
}

// A single as a number (a string where JSON has no number for it), and its bits.
void FloatMember(JsonWriter& json, const char* name, float value)
{
    // The first test fails for NaN, which does not equal itself. The second fails for infinity,
    // because infinity minus infinity is NaN, not 0. So only finite values are written as numbers.
    // This relies on IEEE arithmetic and would break under compiler options that assume there are
    // no NaNs or infinities.
    if (value == value && value - value == 0.0f) {
        json.Key(name).Number(value);
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double{value});
        json.Key(name).String(text);
    }
    // The bits go into a second member, so "aspectRatio" is followed by "aspectRatioBits". They
    // are exact even where the first member is a string.
    json.Key(std::string(name) + "Bits").String(AddressText(std::bit_cast<uint32_t>(value)));
}

// Serves two lists. With a process given, the modules must be that process's copies, because the
// index is compared with its acting copy. With a null pointer, the entries are loaders and get
// their owner and description instead.
void ModuleList(JsonWriter& json, const char* name, const std::vector<LoadedModule>& modules,
                const RunningProcess* actingOf)
{
    json.Key(name).BeginArray(Layout::Lines);
    for (size_t i = 0; i < modules.size(); ++i) {
        json.BeginObject();
        json.Key("path").String(modules[i].path);
        if (actingOf != nullptr) {
            json.Key("acting").Bool(i == actingOf->actingCopy);
        } else {
            json.Key("ownLoader").Bool(modules[i].ownLoader);
            json.Key("description").String(modules[i].description);
        }
        json.EndObject();
    }
    json.EndArray();
}

void StepsJson(JsonWriter& json, const RunningProcess& process)
{
    json.Key("steps").BeginArray(Layout::Lines);
    for (const StepReport& step : process.plan.steps) {
        json.BeginObject();
        StepNumberMember(json, step.step);
        json.Key("name").String(StepRow(step.step).name);
        json.Key("status").String(StepStatusName(step.status));
        json.Key("sites").BeginArray();
        // Written sites are listed as well, unlike in the text, so a script can do its own
        // counting. A step without sites gets an empty array.
        for (const SiteCheck& site : process.sites) {
            if (site.write.step == step.step) {
                json.BeginObject();
                json.Key("site").String(AddressText(site.write.site));
                json.Key("state").String(SiteStateName(site.state));
                json.Key("bytes").String(HexBytes(site.now));
                json.EndObject();
            }
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
}

void ProcessJson(JsonWriter& json, const RunningProcess& process)
{
    json.BeginObject(Layout::Lines);
    json.Key("pid").Integer(process.pid);
    json.Key("exe").String(process.exe);
    json.Key("path").String(process.exePath);
    // Integer is given a signed 64-bit value, which has ample room for any real running time in
    // milliseconds.
    json.Key("runningMs").Integer(static_cast<int64_t>(process.runningMs));
    // Such a process gets a null state, and "gone" and "unreadable" to say why. This early return
    // has to close the object itself, or the rest of the document would end up inside it.
    if (!process.unreadable.empty()) {
        json.Key("state").Null();
        json.Key("gone").Bool(process.gone);
        json.Key("unreadable").String(process.unreadable);
        json.EndObject();
        return;
    }
    json.Key("state").String(HandOverName(process.state));
    // A smaller object than the one AnswerMember writes: a running process has just a status and a
    // summary.
    json.Key("answer").BeginObject();
    json.Key("status").String(process.answerStatus);
    json.Key("summary").String(process.answer);
    json.EndObject();
    ModuleList(json, "copies", process.copies, &process);
    ModuleList(json, "loaders", process.loaders, nullptr);
    json.Key("entryRoutine").BeginObject();
    json.Key("present").Bool(process.entry.present);
    json.Key("redirected").Bool(process.entry.redirected);
    json.Key("address");
    // Either flag means that an entry routine was located, so its address is given in both cases.
    if (process.entry.present || process.entry.redirected) {
        json.String(AddressText(process.entry.address));
    } else {
        json.Null();
    }
    json.EndObject();
    // These are totals over the whole process, taken ready-made from the report and not added up
    // from the steps written below.
    const SiteCounts& counts = process.counts;
    json.Key("sites").BeginObject();
    json.Key("written").Integer(counts.written);
    json.Key("planned").Integer(counts.planned);
    json.Key("other").Integer(counts.other);
    json.Key("gameOwn").Integer(counts.gameOwn);
    json.Key("unreadable").Integer(counts.unreadable);
    json.EndObject();
    if (process.state == HandOver::Patched) {
        json.Key("planFromFile").Bool(process.planFromFile);
        json.Key("plan").String(process.planNote);
        StepsJson(json, process);
    }
    const MetricsInUse& metrics = process.metrics;
    // The state is tested too, so that values are never shown for a process whose steps are left
    // out.
    if (process.state == HandOver::Patched && metrics.found) {
        const DisplayMetricsBlock& v = metrics.values;
        json.Key("displayMetrics").String(AddressText(metrics.address));
        json.Key("resolution").BeginArray();
        json.Integer(v.Width);
        json.Integer(v.Height);
        json.EndArray();
        FloatMember(json, "aspectRatio", v.AspectRatio);
        FloatMember(json, "horizontalScale", v.HorizontalScale);
        FloatMember(json, "horizontalOffset", v.HorizontalOffset);
        FloatMember(json, "fovMultiplier", v.FovMultiplier);
        FloatMember(json, "widthF", v.WidthF);
        FloatMember(json, "heightF", v.HeightF);
    } else {
        // Only these two members are kept as null when there are no values. The others, such as
        // "aspectRatio" and "displayMetrics", are missing altogether, so a reader must allow for
        // their absence.
        json.Key("resolution").Null();
        json.Key("fovMultiplier").Null();
    }
    json.Key("settings");
    if (process.settings) {
        const SettingsFileReport& report = process.settings->report;
        json.BeginObject();
        json.Key("file").String(PathText(report.path));
        json.Key("state").String(SettingsStateText(report.state));
        json.Key("changedSinceStart").Bool(process.settings->changedSinceStart);
        // Present only when there is a value in use to report, as in the text.
        if (!process.settings->fovFactorInUse.empty()) {
            json.Key("fovFactorInUse").String(process.settings->fovFactorInUse);
        }
        // Here the values form an object named by key, without their sections, unlike the array in
        // the installation report. Keys therefore have to differ from one section to another.
        json.Key("values").BeginObject();
        for (const SettingReading& value : report.values) {
            json.Key(value.key).String(value.value);
        }
        json.EndObject();
        json.EndObject();
    } else {
        json.Null();
    }
    json.EndObject();
}

}  // namespace

std::string FormatRunningReport(const RunningReport& report)
{
    std::string out = "anyaspect-check " ANYASPECT_VERSION " --running" +
                      (report.asked.empty() ? std::string() : " " + report.asked) + "\n";
    // The message depends on what was asked: without a name the search was for processes with the
    // plug-in loaded, with one it was for that process.
    if (report.processes.empty()) {
        out += report.asked.empty() ? "no running process has AnyAspect loaded\n"
                                    : "no running 32-bit process " + report.asked + "\n";
    }
    for (const RunningProcess& process : report.processes) {
        out += '\n';
        out += ProcessText(process);
    }
    // Processes that were passed over are listed with the reason, so that an empty result is not
    // mistaken for proof that the plug-in runs nowhere.
    if (!report.notRead.empty()) {
        out += "\nnot looked at:\n";
        for (const ProcessNotRead& process : report.notRead) {
            out += "         " + std::to_string(process.pid) + " " + process.exe + ": " +
                   process.reason + "\n";
        }
    }
    return out;
}

std::string FormatRunningJson(const RunningReport& report)
{
    JsonWriter json;
    json.BeginObject(Layout::Lines);
    json.Key("version").String(ANYASPECT_VERSION);
    json.Key("asked");
    if (report.asked.empty()) {
        json.Null();
    } else {
        json.String(report.asked);
    }
    // The exit status is written into the document too, so a script that has only saved the output
    // can still tell the outcome.
    json.Key("exitStatus").Integer(ExitCode(RunningExitStatus(report)));
    json.Key("processes").BeginArray(Layout::Lines);
    for (const RunningProcess& process : report.processes) {
        ProcessJson(json, process);
    }
    json.EndArray();
    // Unlike the text, which drops its section when there is nothing to list, this member is
    // written even when empty.
    json.Key("notRead").BeginArray(Layout::Lines);
    for (const ProcessNotRead& process : report.notRead) {
        json.BeginObject();
        json.Key("pid").Integer(process.pid);
        json.Key("exe").String(process.exe);
        json.Key("reason").String(process.reason);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    return json.Text();
}

}  // namespace aa::check
