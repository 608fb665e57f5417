#include "tools/check/running_report.h"

#include <bit>
#include <cstdio>

#include "display/display_steps.h"
#include "tools/check/check_report.h"
#include "tools/check/install_doctor.h"

namespace aa::check {
namespace {

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Two upper-case hex digits per byte with a space between, so the bytes 0x8B and 0x0D give "8B
// 0D". An empty vector gives an empty string.
std::string Bytes(const std::vector<uint8_t>& bytes)
{
    std::string out;
    for (const uint8_t byte : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X", unsigned{byte});
        if (!out.empty()) {
            out += ' ';
        }
        out += text;
    }
    return out;
}

// A single as the shortest decimal that reads back to it, and its bits.
std::string Float(float value)
{
    // Nine significant digits are enough for any finite single to read back unchanged, and they
    // can show more than a person would type: 1.1f gives "1.10000002 (0x3F8CCCCD)".
    char text[48];
    std::snprintf(text, sizeof text, "%.9g (0x%08X)", double{value},
                  std::bit_cast<uint32_t>(value));
    return text;
}

// A single as a JSON number, or a string where JSON has no number for it.
std::string JsonFloat(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double{value});
    return value == value && value - value == 0.0f ? std::string(text) : JsonString(text);
}

std::string Seconds(uint64_t ms)
{
    // Integer division drops the part second: 1999 ms shows as "1 s" and 999 ms as "0 s".
    return std::to_string(ms / 1000) + " s";
}

// The index is used unchecked, so it must be below copies.size(). ProcessText passes its loop
// counter and, for a redirected entry routine, entry.copy, which therefore has to name a listed
// copy.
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
            // A comparison adds 1 when true and 0 when false, and a site has one state, so no site
            // is tallied under two states.
            written += site.state == SiteState::Written;
            own += site.state == SiteState::GameOwn;
            other += site.state == SiteState::Other;
            unreadable += site.state == SiteState::Unreadable;
        }
    }
    // A step without sites yields an empty text, which StepsText takes as the sign to print the
    // step's status instead of "0 of 0 written".
    if (planned == 0) {
        return "";
    }
    std::string out = std::to_string(written) + " of " + std::to_string(planned) + " written";
    // Tallies of zero are left out, so a fully written step has no list of exceptions after it.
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
        std::snprintf(head, sizeof head, "%-8s %-30s ",
                      row.number == 0 ? "check" : ("step " + std::to_string(row.number)).c_str(),
                      row.name);
        const std::string sites = StepSites(process, step.step);
        out += head +
               (sites.empty() || step.status != StepStatus::Applied
                    ? std::string(StepStatusName(step.status))
                    : sites) +
               "\n";
        for (const SiteCheck& site : process.sites) {
            if (site.write.step == step.step && site.state != SiteState::Written) {
                out +=
                    "           " + Hex(site.write.site) + " holds " + Bytes(site.now) + ": " +
                    SiteStateName(site.state) +
                    (site.state == SiteState::Other ? " (another program wrote there)" : "") +
                    (site.expected.empty() ? "" : "; the plug-in writes " + Bytes(site.expected)) +
                    "\n";
            }
        }
    }
    return out;
}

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
           "         (DisplayMetrics at " + Hex(metrics.address) + ")\n";
}

std::string SettingsText(const SettingsNow& settings)
{
    const SettingsFileReport& report = settings.report;
    std::string out = "settings " + PathText(report.path) + ": " + SettingsStateName(report.state) +
                      (settings.changedSinceStart
                           ? ", changed since the game started: the values in use are the ones "
                             "it held then"
                           : "") +
                      "\n";
    for (const SettingReading& value : report.values) {
        char line[160];
        std::snprintf(line, sizeof line, "           [%s] %-10s = %-10s %s", value.section,
                      value.key, value.value.c_str(), value.fromFile ? "from the file" : "default");
        out += line;
        out += value.line != 0 ? ", line " + std::to_string(value.line) : std::string();
        out += settings.changedSinceStart ? " (its value now)\n" : "\n";
    }
    return out;
}

std::string ProcessText(const RunningProcess& process)
{
    std::string out =
        "process  " + std::to_string(process.pid) + " " + process.exe +
        (process.exePath.empty() ? "" : " (" + process.exePath + ")") +
        (process.runningMs != 0 ? ", running for " + Seconds(process.runningMs) : "") + "\n";
    if (!process.unreadable.empty()) {
        return out + "answer   " + process.unreadable + "\n";
    }
    out += "answer   " + process.answer + "\n";
    if (process.state == HandOver::NotLoaded) {
        return out;
    }
    for (size_t i = 0; i < process.copies.size(); ++i) {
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
    if (process.entry.redirected) {
        out += ": the entry routine at " + Hex(process.entry.address) + " jumps to " +
               Hex(process.entry.destination) + " in " + CopyName(process, process.entry.copy);
    } else if (process.entry.present) {
        out += ": the entry routine at " + Hex(process.entry.address) + " is the game's own";
    } else {
        out += ": no entry routine in the game's image";
    }
    out += "\n";
    if (process.state == HandOver::Patched) {
        out += StepsText(process) + ValuesText(process.metrics);
    }
    if (process.settings) {
        out += SettingsText(*process.settings);
    }
    return out;
}

std::string JsonFloatField(const char* name, float value)
{
    std::string out = "\"";
    out.append(name).append("\": ").append(JsonFloat(value));
    out.append(", \"").append(name).append("Bits\": \"");
    out.append(Hex(std::bit_cast<uint32_t>(value))).append("\"");
    return out;
}

std::string ProcessJson(const RunningProcess& process)
{
    std::string out = "    {\"pid\": " + std::to_string(process.pid) +
                      ", \"exe\": " + JsonString(process.exe) +
                      ", \"path\": " + JsonString(process.exePath) +
                      ", \"runningMs\": " + std::to_string(process.runningMs);
    if (!process.unreadable.empty()) {
        return out + ", \"state\": null, \"gone\": " + (process.gone ? "true" : "false") +
               ", \"unreadable\": " + JsonString(process.unreadable) + "}";
    }
    out += ",\n     \"state\": " + JsonString(HandOverName(process.state));
    out += ",\n     \"answer\": {\"status\": " + JsonString(process.answerStatus) +
           ", \"summary\": " + JsonString(process.answer) + "}";
    out += ",\n     \"copies\": [";
    for (size_t i = 0; i < process.copies.size(); ++i) {
        out += std::string(i == 0 ? "" : ", ") +
               "{\"path\": " + JsonString(process.copies[i].path) +
               ", \"acting\": " + (i == process.actingCopy ? "true" : "false") + "}";
    }
    out += "],\n     \"loaders\": [";
    for (size_t i = 0; i < process.loaders.size(); ++i) {
        const LoadedModule& loader = process.loaders[i];
        out += std::string(i == 0 ? "" : ", ") + "{\"path\": " + JsonString(loader.path) +
               ", \"ownLoader\": " + (loader.ownLoader ? "true" : "false") +
               ", \"description\": " + JsonString(loader.description) + "}";
    }
    out += "],\n     \"entryRoutine\": {\"present\": " +
           std::string(process.entry.present ? "true" : "false") +
           ", \"redirected\": " + (process.entry.redirected ? "true" : "false") +
           ", \"address\": " +
           (process.entry.present || process.entry.redirected
                ? "\"" + Hex(process.entry.address) + "\""
                : std::string("null")) +
           "}";
    const SiteCounts& counts = process.counts;
    out += ",\n     \"sites\": {\"written\": " + std::to_string(counts.written) +
           ", \"planned\": " + std::to_string(counts.planned) +
           ", \"other\": " + std::to_string(counts.other) +
           ", \"gameOwn\": " + std::to_string(counts.gameOwn) +
           ", \"unreadable\": " + std::to_string(counts.unreadable) + "}";
    if (process.state == HandOver::Patched) {
        out += ",\n     \"planFromFile\": " + std::string(process.planFromFile ? "true" : "false");
        out += ",\n     \"steps\": [";
        for (size_t i = 0; i < process.plan.steps.size(); ++i) {
            const StepReport& step = process.plan.steps[i];
            out += std::string(i == 0 ? "\n" : ",\n") +
                   "       {\"step\": " + std::to_string(StepRow(step.step).number) +
                   ", \"name\": " + JsonString(StepRow(step.step).name) +
                   ", \"status\": " + JsonString(StepStatusName(step.status)) + ", \"sites\": [";
            bool first = true;
            for (const SiteCheck& site : process.sites) {
                if (site.write.step == step.step) {
                    out += std::string(first ? "" : ", ") + "{\"site\": \"" + Hex(site.write.site) +
                           "\", \"state\": " + JsonString(SiteStateName(site.state)) +
                           ", \"bytes\": " + JsonString(Bytes(site.now)) + "}";
                    first = false;
                }
            }
            out += "]}";
        }
        out += "\n     ]";
    }
    const MetricsInUse& metrics = process.metrics;
    if (process.state == HandOver::Patched && metrics.found) {
        const DisplayMetricsBlock& v = metrics.values;
        out += ",\n     \"displayMetrics\": \"" + Hex(metrics.address) + "\"";
        out += ",\n     \"resolution\": [" + std::to_string(v.Width) + ", " +
               std::to_string(v.Height) + "]";
        out += ",\n     " + JsonFloatField("aspectRatio", v.AspectRatio) + ", " +
               JsonFloatField("horizontalScale", v.HorizontalScale) + ",\n     " +
               JsonFloatField("horizontalOffset", v.HorizontalOffset) + ", " +
               JsonFloatField("fovMultiplier", v.FovMultiplier) + ",\n     " +
               JsonFloatField("widthF", v.WidthF) + ", " + JsonFloatField("heightF", v.HeightF);
    } else {
        out += ",\n     \"resolution\": null, \"fovMultiplier\": null";
    }
    if (process.settings) {
        const SettingsFileReport& report = process.settings->report;
        out +=
            ",\n     \"settings\": {\"file\": " + JsonString(PathText(report.path)) +
            ", \"state\": " + JsonString(SettingsStateName(report.state)) +
            ", \"changedSinceStart\": " + (process.settings->changedSinceStart ? "true" : "false") +
            ", \"values\": {";
        for (size_t i = 0; i < report.values.size(); ++i) {
            out += std::string(i == 0 ? "" : ", ") + JsonString(report.values[i].key) + ": " +
                   JsonString(report.values[i].value);
        }
        out += "}}";
    } else {
        out += ",\n     \"settings\": null";
    }
    return out + "}";
}

}  // namespace

int RunningExitStatus(const RunningReport& report)
{
    // A process asked for but not found gives 2, while an empty list with nothing asked for falls
    // through the loop to 0.
    if (!report.asked.empty() && report.processes.empty()) {
        return 2;
    }
    int status = 0;
    for (const RunningProcess& process : report.processes) {
        // Returns at once, so 2 wins over a 1 from an earlier process: if a name matches two
        // processes, the first not working and the second without the plug-in, the result is 2.
        if (!report.asked.empty() &&
            (process.state == HandOver::NotLoaded || !process.unreadable.empty())) {
            return 2;
        }
        // With nothing asked for, an unreadable process or one without the plug-in is passed over
        // and leaves the status alone. The comparison is with the exact text "working", so
        // rewording that answerStatus would turn working processes into a 1.
        if (process.unreadable.empty() && process.state != HandOver::NotLoaded &&
            process.answerStatus != "working") {
            status = 1;
        }
    }
    return status;
}

std::string FormatRunningReport(const RunningReport& report)
{
    // The version is joined to its neighbours as adjacent literals, so ANYASPECT_VERSION has to be
    // a string literal.
    std::string out = "anyaspect-check " ANYASPECT_VERSION " --running" +
                      (report.asked.empty() ? std::string() : " " + report.asked) + "\n";
    // An empty list does not end the report: the processes that were not looked at still follow.
    if (report.processes.empty()) {
        out += report.asked.empty() ? "no running process has AnyAspect loaded\n"
                                    : "no running 32-bit process " + report.asked + "\n";
    }
    for (const RunningProcess& process : report.processes) {
        out += '\n';
        out += ProcessText(process);
    }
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
    std::string out = "{\n  \"version\": \"" ANYASPECT_VERSION "\",\n  \"asked\": " +
                      (report.asked.empty() ? std::string("null") : JsonString(report.asked)) +
                      ",\n  \"exitStatus\": " + std::to_string(RunningExitStatus(report)) +
                      ",\n  \"processes\": [";
    for (size_t i = 0; i < report.processes.size(); ++i) {
        out += std::string(i == 0 ? "\n" : ",\n") + ProcessJson(report.processes[i]);
    }
    out += report.processes.empty() ? "],\n" : "\n  ],\n";
    out += "  \"notRead\": [";
    for (size_t i = 0; i < report.notRead.size(); ++i) {
        const ProcessNotRead& process = report.notRead[i];
        out += std::string(i == 0 ? "" : ", ") + "{\"pid\": " + std::to_string(process.pid) +
               ", \"exe\": " + JsonString(process.exe) +
               ", \"reason\": " + JsonString(process.reason) + "}";
    }
    return out + "]\n}\n";
}

}  // namespace aa::check
