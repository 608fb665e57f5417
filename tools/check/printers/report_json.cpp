/*
 * Writes a check report, or the answer for a file that could not be read, as one JSON document.
 * FormatReportJson and FormatUnreadableJson each create a JsonWriter, hand it by reference through
 * the helpers and return its text once the outermost object is closed. The writer is the state the
 * helpers share, so the order of calls is the order of members, and a helper has to close what it
 * opens. Some helpers write a key with its value, others just the value for a key the caller has
 * already written.
 */
#include "tools/check/printers/report_json.h"

#include <cmath>

#include "display/display_steps.h"
#include "settings/plugin_settings.h"
#include "tools/check/printers/json_writer.h"
#include "tools/check/text/path_text.h"

namespace aa::check {
namespace {

using Layout = JsonWriter::Layout;

// Writes a value without a key, so the caller must have written the key just before. Presence is a
// separate argument because callers know it in different ways: some from a found flag, others from
// an address that is not 0.
void AddressOrNull(JsonWriter& json, bool present, uint32_t address)
{
    if (present) {
        json.String(AddressText(address));
    } else {
        json.Null();
    }
}

// When the site was not found, the "address" member is left out altogether instead of being null,
// so a reader should test "found" first.
void Site(JsonWriter& json, const char* name, bool found, uint32_t address)
{
    json.Key(name).BeginObject();
    json.Key("found").Bool(found);
    if (found) {
        json.Key("address").String(AddressText(address));
    }
    json.EndObject();
}

// The null pointer for None is deliberate: StringOrNull turns it into a JSON null. The return
// after the switch covers a value that is none of the enumerators.
const char* FormName(WidthHeightForm form)
{
    switch (form) {
        case WidthHeightForm::AddressLoads:
            return "A";
        case WidthHeightForm::Immediates:
            return "B";
        case WidthHeightForm::None:
            return nullptr;
    }
    return nullptr;
}

// These texts go into the document as they are, so changing one changes what scripts compare
// against. The "?" at the end means the caller can pass the result to String without a null check.
const char* FindingName(DisplayVariableFinding finding)
{
    switch (finding) {
        case DisplayVariableFinding::Confirmed:
            return "confirmed";
        case DisplayVariableFinding::Unconfirmed:
            return "unconfirmed";
        case DisplayVariableFinding::OtherVariable:
            return "other variable";
        case DisplayVariableFinding::OutsideWritable:
            return "outside writable sections";
    }
    return "?";
}

// Writes the array alone, after a key from the caller. An empty list still gives an empty array,
// so the member keeps its type.
void Strings(JsonWriter& json, const std::vector<std::string>& items)
{
    json.BeginArray();
    for (const std::string& item : items) {
        json.String(item);
    }
    json.EndArray();
}

// Goes through the whole list of writes once for each step, picking out that step's own. The
// writes are not assumed to be grouped or sorted by step; within a step they keep the plan's
// order.
void Steps(JsonWriter& json, const PatchPlan& plan)
{
    json.Key("steps").BeginArray(Layout::Lines);
    for (const StepReport& step : plan.steps) {
        json.BeginObject();
        StepNumberMember(json, step.step);
        json.Key("name").String(StepRow(step.step).name);
        json.Key("status").String(StepStatusName(step.status));
        json.Key("matches").Integer(step.matchCount);
        json.Key("matchesNeeded").Integer(step.matchesNeeded);
        // An applied step has no "reason" member at all.
        if (step.status != StepStatus::Applied) {
            json.Key("reason").String(StepReason(plan, step));
        }
        json.Key("writes").BeginArray();
        // The loop needs the index, not just the element, because OverwrittenLater identifies a
        // write by its position in the plan.
        for (size_t i = 0; i < plan.writes.size(); ++i) {
            const PatchWrite& write = plan.writes[i];
            if (write.step != step.step || OverwrittenLater(plan, i)) {
                continue;  // another step's, or listed under the later step that writes it
            }
            json.BeginObject();
            json.Key("site").String(AddressText(write.site));
            json.Key("kind").String(WriteKindText(write.kind));
            json.Key("target").String(WriteTargetName(write.target));
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
}

// Lists the checks in one flat array in the report's order, whatever their step, and writes
// "asExpected" for those that passed as well as those that did not.
void InstructionChecks(JsonWriter& json, const std::vector<InstructionCheck>& checks)
{
    json.Key("instructionChecks").BeginArray(Layout::Lines);
    for (const InstructionCheck& check : checks) {
        json.BeginObject();
        json.Key("step");
        // None marks a check that belongs to no patch step. It is handled before StepRow, so no
        // row is looked up for it.
        if (check.step == DisplayStep::None) {
            json.Null();
        } else {
            json.Integer(StepRow(check.step).number);
        }
        json.Key("site").String(AddressText(check.site));
        json.Key("instruction").String(AddressText(check.instruction));
        json.Key("bytes").String(check.bytes);
        json.Key("decoded").String(check.decoded);
        json.Key("expected").String(check.expected);
        json.Key("asExpected").Bool(check.asExpected);
        json.EndObject();
    }
    json.EndArray();
}

// Writes one entry per element of the list, including those whose plug-in is not loaded; "loads"
// tells them apart.
void SettingsFiles(JsonWriter& json, const std::vector<PluginSettings>& files)
{
    json.Key("settingsFiles").BeginArray(Layout::Lines);
    for (const PluginSettings& entry : files) {
        const SettingsFileReport& settings = entry.settings;
        json.BeginObject();
        json.Key("plugin").String(entry.plugin);
        json.Key("loads").Bool(entry.loads);
        json.Key("path").String(PathText(settings.path));
        json.Key("state").String(SettingsStateText(settings.state));
        // An empty encoding becomes null, so a reader need not treat an empty string as a special
        // case.
        json.Key("encoding")
            .StringOrNull(settings.encoding.empty() ? nullptr : settings.encoding.c_str());
        json.Key("values").BeginArray();
        for (const SettingReading& value : settings.values) {
            json.BeginObject();
            json.Key("section").String(value.section);
            json.Key("key").String(value.key);
            json.Key("value").String(value.value);
            json.Key("source").String(value.fromFile ? "file" : "default");
            // The number is written as it stands. A 0 means that there is no line to point at,
            // which is how the text report treats it too.
            json.Key("line").Integer(value.line);
            json.EndObject();
        }
        json.EndArray();
        json.Key("findings");
        Strings(json, settings.warnings);
        json.EndObject();
    }
    json.EndArray();
}

// Writes the "installation" member. Some member names differ from the fields behind them:
// "importedLoaderNames" comes from importedProxyNames and, for a settings file, "findings" comes
// from its warnings. Renaming a field must not rename the member.
void Installation(JsonWriter& json, const InstallReport& report)
{
    json.Key("installation").BeginObject(Layout::Lines);
    json.Key("folder").String(report.folder);
    json.Key("pluginCopies");
    Strings(json, report.pluginCopies);
    json.Key("loaders").BeginArray(Layout::Lines);
    for (const LoaderFile& loader : report.loaders) {
        json.BeginObject();
        json.Key("name").String(loader.name);
        json.Key("ownLoader").Bool(loader.ownLoader);
        // The build name is given for the project's own loader and is null for another program's,
        // whatever the identity holds.
        json.Key("builtAs").StringOrNull(loader.ownLoader ? loader.identity.builtAs.c_str()
                                                          : nullptr);
        json.Key("identity").String(IdentityText(loader.identity));
        json.Key("product").String(loader.identity.version.productName);
        json.Key("description").String(loader.identity.version.fileDescription);
        json.Key("imported").Bool(loader.imported);
        // This "wine" is about one loader file: the override entry that applies to it, where that
        // entry came from and whether it puts the native file first. The "wine" further down
        // describes the whole installation.
        json.Key("wine");
        if (loader.wine) {
            json.BeginObject();
            json.Key("source").String(loader.wine->source);
            json.Key("entry").String(loader.wine->entry);
            json.Key("nativeFirst").Bool(LoadsNativeFirst(loader.wine->order));
            json.EndObject();
        } else {
            json.Null();
        }
        json.Key("loaded").Bool(loader.loaded);
        json.EndObject();
    }
    json.EndArray();
    json.Key("importedLoaderNames");
    Strings(json, report.importedProxyNames);
    json.Key("loaderName").String(report.loaderName);
    json.Key("actingLoader")
        .StringOrNull(report.actingLoader.empty() ? nullptr : report.actingLoader.c_str());
    json.Key("nestedRelease")
        .StringOrNull(report.nestedRelease.empty() ? nullptr : report.nestedRelease.c_str());
    json.Key("wine");
    if (report.wine.underWine) {
        json.BeginObject();
        json.Key("version").String(report.wine.version);
        json.Key("prefix").String(report.wine.prefix);
        // A variable that is set but empty gives an empty string, and one that is not set gives
        // null, so the two cases stay distinct in the document.
        json.Key("WINEDLLOVERRIDES")
            .StringOrNull(report.wine.variable ? report.wine.variable->c_str() : nullptr);
        json.EndObject();
    } else {
        json.Null();
    }
    SettingsFiles(json, report.settings);
    json.Key("warnings");
    Strings(json, report.warnings);
    json.EndObject();
}

}  // namespace

// Adds the member to whichever object is open, so it serves both for the top of a document and for
// each launch group.
void AnswerMember(JsonWriter& json, const Answer& answer)
{
    json.Key("answer").BeginObject(Layout::Lines);
    json.Key("status").String(AnswerStatusName(answer.status));
    json.Key("summary").String(answer.summary);
    json.Key("actingCopy").StringOrNull(answer.actingCopy ? answer.actingCopy->c_str() : nullptr);
    json.Key("settingsFile")
        .StringOrNull(answer.settingsFile ? answer.settingsFile->c_str() : nullptr);
    json.Key("settings");
    if (answer.settings) {
        json.BeginObject();
        json.Key(kSkipIntro.key).Integer(answer.settings->skipIntro);
        json.Key(kFovFactor.key);
        // JSON has no number for infinity or NaN, so those become strings and a reader must accept
        // either type here. Minus infinity, for example, is not finite, not NaN and not above 0,
        // so it ends as "-inf".
        if (std::isfinite(answer.settings->fovFactor)) {
            json.Number(answer.settings->fovFactor);
        } else {
            json.String(std::isnan(answer.settings->fovFactor) ? "nan"
                        : answer.settings->fovFactor > 0       ? "inf"
                                                               : "-inf");
        }
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("actions");
    Strings(json, answer.actions);
    json.Key("notes");
    Strings(json, answer.notes);
    json.EndObject();
}

// Uses the same names as the full report for "answer", "file", "version" and "verdict", so a
// script can read those without knowing which document it got. With no report to draw on, the
// verdict's text is the answer's summary and the exit status is fixed.
std::string FormatUnreadableJson(const std::string& file, const Answer& answer)
{
    JsonWriter json;
    json.BeginObject(Layout::Lines);
    AnswerMember(json, answer);
    json.Key("file").String(file);
    json.Key("version").String(ANYASPECT_VERSION);
    json.Key("verdict").BeginObject();
    json.Key("exitStatus").Integer(ExitCode(ExitStatus::Unreadable));
    json.Key("text").String(answer.summary);
    json.EndObject();
    json.EndObject();
    return json.Text();
}

void StepNumberMember(JsonWriter& json, DisplayStep step)
{
    json.Key("step");
    // Row number 0 stands for a step without a number and must not reach the document as a real 0.
    if (StepRow(step).number == 0) {
        json.Null();
    } else {
        json.Integer(StepRow(step).number);
    }
}

std::string FormatReportJson(const std::string& file, const CheckReport& report,
                             const Answer& answer, const std::vector<LaunchAnswer>& launches)
{
    const PatchPlan& plan = report.plan;
    JsonWriter json;
    json.BeginObject(Layout::Lines);
    AnswerMember(json, answer);
    // With no launch groups the member is absent, not an empty array. The groups are written in
    // the order given, and nothing here compares the first with the main answer.
    if (!launches.empty()) {
        json.Key("launches").BeginArray(Layout::Lines);
        for (const LaunchAnswer& launch : launches) {
            json.BeginObject(Layout::Lines);
            json.Key("accounts");
            Strings(json, launch.accounts);
            json.Key("launchOptions").String(launch.launchOptions);
            AnswerMember(json, launch.answer);
            json.EndObject();
        }
        json.EndArray();
    }
    json.Key("file").String(file);
    json.Key("version").String(ANYASPECT_VERSION);
    json.Key("imageBase").String(AddressText(report.imageBase));
    Site(json, "entryRoutine", report.entryFound, report.entryAddress);
    Site(json, "twoByteSite", report.twoByteSiteFound, report.twoByteSiteAddress);
    // Width and height are written even when "found" is false, so they mean something only
    // together with it.
    json.Key("resolution").BeginObject();
    json.Key("found").Bool(plan.resolution.found);
    json.Key("width").Integer(plan.resolution.width);
    json.Key("height").Integer(plan.resolution.height);
    json.EndObject();
    json.Key("widthHeightForm").StringOrNull(FormName(plan.widthHeightForm));
    json.Key("hostFactorAddress");
    // An address of 0 counts as absent here, while the continuation below has its own found flag.
    AddressOrNull(json, plan.hostFactorAddress != 0, plan.hostFactorAddress);
    json.Key("continuationAddress");
    AddressOrNull(json, plan.continuationFound, plan.continuationAddress);
    json.Key("displayObjectVariable").BeginObject();
    // This address is the constant the plug-in uses, so it is written whatever the finding is.
    // What the game itself names comes in "named".
    json.Key("address").String(AddressText(kDisplayObjectVariable));
    json.Key("finding").String(FindingName(plan.displayVariable));
    json.Key("load");
    AddressOrNull(json, plan.displayVariableLoad != 0, plan.displayVariableLoad);
    json.Key("named");
    // Whether "named" is null depends on the load, not on the named address itself: without a load
    // instruction there is nothing that could name a variable.
    AddressOrNull(json, plan.displayVariableLoad != 0, plan.displayVariableNamed);
    json.EndObject();
    Steps(json, plan);
    InstructionChecks(json, report.instructionChecks);
    // The member is absent when the report holds no installation part.
    if (report.install) {
        Installation(json, *report.install);
    }
    json.Key("verdict").BeginObject();
    // The exit status is worked out from the compatibility report, not from the answer at the top
    // of the document.
    json.Key("exitStatus").Integer(ExitCode(ExitStatusOf(report)));
    json.Key("text").String(report.summary);
    json.EndObject();
    json.EndObject();
    return json.Text();
}

}  // namespace aa::check
