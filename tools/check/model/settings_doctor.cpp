/*
 * Examines a settings file the way the plug-in would read it and records which values it yields
 * and what the player should know. ExamineSettingsFile reads the whole file, loads it into an
 * IniReader, walks its lines with LineExaminer for findings, and then has ReadValues take the two
 * settings through the typed reads; all of them fill one SettingsFileReport. The line walk comes
 * before ReadValues, which asks it on which line each key was first set. A finding that costs the
 * player something written goes into both warnings and misconfigured.
 */
#include "tools/check/model/settings_doctor.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <system_error>

#include "settings/c_number_text.h"
#include "settings/file_text.h"
#include "settings/ini_reader.h"
#include "settings/plugin_settings.h"
#include "settings/setting_value.h"
#include "text/ascii_case.h"
#include "tools/check/text/whole_file.h"

namespace aa::check {
namespace {

// Order matters: NearestKnownName returns the first key that is close enough, not the closest.
const std::vector<const char*> kKnownKeys(std::begin(kSettingKeys), std::end(kSettingKeys));

// Edit distance (insertions, deletions, substitutions), counted up to `limit` + 1.
size_t EditDistance(const std::string& a, const std::string& b, size_t limit)
{
    // The distance is at least the difference in length, so a large difference settles it without
    // the table. Past this test the distance is worked out in full and can exceed limit + 1;
    // callers should only compare it with limit.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) {
        return limit + 1;
    }
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        // One row serves for the whole table: diagonal keeps the value for i - 1 and j - 1, which
        // is lost from the row once row[j - 1] is overwritten. For "fov" against "fow", two
        // matches and one substitution leave 1 in the last cell.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The shortest text that reads back as `value` ("2", "0.5").
std::string ShortestText(float value)
{
    // 32 characters hold the shortest form of a float, so the call cannot run out of room.
    // to_chars writes no terminator, hence the end pointer below.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The same with ".0" after a whole number ("1.0"), as a setting's value is shown.
std::string FloatText(float value)
{
    std::string out = ShortestText(value);
    // A point or an exponent already marks the text as a float, and "inf" and "nan" are caught by
    // i and n; so 1 becomes "1.0" while 1e+10 stays as it is.
    if (out.find_first_of(".eni") == std::string::npos) {
        out += ".0";
    }
    return out;
}

bool IsBlankText(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsCSpace);
}

// Walks the file's lines the way the reader does and records every finding.
class LineExaminer {
public:
    explicit LineExaminer(SettingsFileReport& report) : report_(report) {}

    void Examine(const std::string& text)
    {
        VisitIniLines(text, [&](const IniLine& line) { ExamineLine(line); });
    }

    // The line a known key was first set on, or 0.
    uint32_t LineOf(const char* key) const
    {
        return key == std::string(kSkipIntro.key) ? skipIntroLine_ : fovFactorLine_;
    }

private:
    void Warn(uint32_t line, std::string text, const std::string& lineText = {}, size_t column = 0)
    {
        std::string finding = "line " + std::to_string(line) + ": " + std::move(text);
        if (!lineText.empty()) {
            // Both lines are indented by four, so column counts from the start of lineText: with
            // "FOVFactor=1,25" and column 11 the caret stands under the comma.
            finding += "\n    " + lineText + "\n    " + std::string(column, ' ') + "^";
        }
        report_.warnings.push_back(std::move(finding));
    }

    // A finding that loses what the player wrote (SettingsFileReport::misconfigured).
    void Misconfigured(uint32_t line, std::string text, const std::string& lineText = {},
                       size_t column = 0)
    {
        Warn(line, std::move(text), lineText, column);
        report_.misconfigured.push_back(report_.warnings.back());
    }

    void ExamineLine(const IniLine& read)
    {
        const uint32_t number = read.number;
        const std::string name(read.name);
        if (read.kind == IniLine::Kind::Header) {
            section_ = name;
            if (name != kSettingsSection) {
                const char* near = NearestKnownName(name, {kSettingsSection});
                std::string text = "section [" + name + "] is not one the plug-in reads" +
                                   (near != nullptr ? std::string(" (did you mean [") + near + "]?)"
                                                    : std::string()) +
                                   ": the keys under it are ignored";
                // A near miss was probably meant for the plug-in and its keys are lost, so it
                // counts as misconfigured; a section unlike the known one is only a warning. A
                // name that differs only in case is also a near miss.
                if (near != nullptr) {
                    Misconfigured(number, std::move(text));
                } else {
                    Warn(number, std::move(text));
                }
            }
            return;
        }
        if (!section_) {
            Warn(number,
                 "\"" + name +
                     "\" stands before any section header: ignored (the settings belong under [" +
                     kSettingsSection + "])");
            return;
        }
        if (*section_ != kSettingsSection) {
            return;  // reported once at the section's header
        }
        uint32_t* firstLine = name == kSkipIntro.key   ? &skipIntroLine_
                              : name == kFovFactor.key ? &fovFactorLine_
                                                       : nullptr;
        if (!read.hasEquals) {
            std::string text =
                "\"" + name +
                "\" has no '=': the reader takes the whole line as a key with an empty value";
            // The prefix test catches a key followed by its value without the sign: "FOVFactor
            // 1.25" is five characters longer than the key, too far for NearestKnownName. It also
            // catches the bare key, since that function passes over an exact match.
            const bool known = NearestKnownName(name, kKnownKeys) != nullptr ||
                               name.starts_with(kSkipIntro.key) || name.starts_with(kFovFactor.key);
            if (known) {
                Misconfigured(number, std::move(text));
            } else {
                Warn(number, std::move(text));
            }
            // The key with its empty value is still the first one read, so a later line that sets
            // it properly is reported as set again and ignored.
            if (firstLine != nullptr && *firstLine == 0) {
                *firstLine = number;
            }
            return;
        }
        if (firstLine == nullptr) {
            const char* near = NearestKnownName(name, kKnownKeys);
            std::string text =
                "\"" + name + "\" is not a setting of the plug-in" +
                (near != nullptr ? std::string(" (did you mean ") + near + "?)" : std::string()) +
                ": ignored";
            if (near != nullptr) {
                Misconfigured(number, std::move(text));
            } else {
                Warn(number, std::move(text));
            }
            return;
        }
        // Its value is not examined: it is never read, so a finding about it would mislead.
        if (*firstLine != 0) {
            Warn(number, name + " is set again: ignored (the first value, on line " +
                             std::to_string(*firstLine) + ", is the one read)");
            return;
        }
        *firstLine = number;
        // The line as written, for the caret under the value (a carriage return left at its
        // end is none of the text).
        std::string text(read.text);
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        const std::string value(read.value);
        if (firstLine == &skipIntroLine_) {
            ExamineSkipIntro(number, text, value, read.Column(read.value));
        } else {
            ExamineFovFactor(number, text, value, read.Column(read.value));
        }
    }

    void ExamineSkipIntro(uint32_t number, const std::string& line, const std::string& value,
                          size_t column)
    {
        const std::string key = kSkipIntro.key;
        size_t end = 0;
        // end receives the position just past the number. No result at all means the default is
        // used, and there is nothing left to judge; "1x" gives 1 with end at 1, and the rest is
        // reported as dropped.
        const std::optional<int32_t> converted = IntegerFromText(value, &end);
        if (!converted) {
            Misconfigured(number,
                          key + "=" + value +
                              " is not a number the plug-in reads: it reads as the default " +
                              std::to_string(kSkipIntro.defaultValue) +
                              " (write 0 to play the intro, 1 to skip it)");
            return;
        }
        if (!IsBlankText(std::string_view(value).substr(end))) {
            Misconfigured(number,
                          key + "=" + value + " reads as " + std::to_string(*converted) +
                              ": the number ends here and the rest is dropped",
                          line, column + end);
        }
        if (!IsUseful(kSkipIntro, *converted)) {
            Warn(number, key + " reads as " + std::to_string(*converted) +
                             ", outside its useful values " + std::to_string(kSkipIntro.usefulLow) +
                             " and " + std::to_string(kSkipIntro.usefulHigh) +
                             ": it works as 1 (the intro is skipped)");
        }
    }

    void ExamineFovFactor(uint32_t number, const std::string& line, const std::string& value,
                          size_t column)
    {
        const std::string key = kFovFactor.key;
        size_t end = 0;
        const float converted = FloatFromText(value, &end);
        // Unlike the integer case there is no return: the value acts as 0.0 and not as the
        // default, so the range check below still applies to it.
        if (end == 0) {
            Misconfigured(
                number,
                key + "=" + value + " holds no number: it reads as 0.0, which collapses the view");
        } else if (!IsBlankText(std::string_view(value).substr(end))) {
            // value[end] exists here because the rest is not blank, and so not empty. In "1,25"
            // the number ends at 1 and a digit follows the comma, which suggests a decimal comma;
            // "1, 25" gets no such advice.
            const bool comma = value[end] == ',' && end + 1 < value.size() &&
                               value[end + 1] >= '0' && value[end + 1] <= '9';
            std::string text = key + "=" + value + " reads as " + FloatText(converted) +
                               ": the number ends here and the rest is dropped";
            if (comma) {
                std::string fixed = value;
                fixed[end] = '.';
                size_t fixedEnd = 0;
                // Read again with the point, only to learn where the number now ends: "1,25x"
                // leads to the advice 1.25, without the x.
                FloatFromText(fixed, &fixedEnd);
                text += " (write a decimal point: " + fixed.substr(0, fixedEnd) + ")";
            }
            Misconfigured(number, text, line, column + end);
        }
        if (!IsUseful(kFovFactor, converted)) {
            Warn(number, key + " reads as " + FloatText(converted) +
                             ", outside its useful range (" + UsefulRangeText(kFovFactor) +
                             ": 1 keeps the game's view, 1.1 is 10% wider); it acts as written");
        }
    }

    SettingsFileReport& report_;
    std::optional<std::string> section_;  // none before the first header
    uint32_t skipIntroLine_ = 0;
    uint32_t fovFactorLine_ = 0;
};

void ReadValues(SettingsFileReport& report, const IniReader& reader, const LineExaminer* lines)
{
    // Tells a value the file gives from a default that happens to be equal. The section is looked
    // up first because the file may have none.
    const auto fromFile = [&](const char* key) {
        const auto section = reader.Sections().find(kSettingsSection);
        return section != reader.Sections().end() && section->second.count(key) != 0;
    };
    const bool skipFromFile = fromFile(kSkipIntro.key);
    const bool fovFromFile = fromFile(kFovFactor.key);
    report.skipIntro =
        ReadIntegerSetting(reader, kSkipIntro.section, kSkipIntro.key, kSkipIntro.defaultValue);
    report.fovFactor =
        ReadFloatSetting(reader, kFovFactor.section, kFovFactor.key, kFovFactor.defaultValue);
    // The last field is the line the key was first set on, 0 when the value is a default or when
    // the lines were not walked.
    report.values.push_back({kSkipIntro.section, kSkipIntro.key, std::to_string(report.skipIntro),
                             skipFromFile,
                             skipFromFile && lines != nullptr ? lines->LineOf(kSkipIntro.key) : 0});
    report.values.push_back({kFovFactor.section, kFovFactor.key, FloatText(report.fovFactor),
                             fovFromFile,
                             fovFromFile && lines != nullptr ? lines->LineOf(kFovFactor.key) : 0});
}

}  // namespace

const char* NearestKnownName(const std::string& name, const std::vector<const char*>& known)
{
    const std::string lower = AsciiLowered(name);
    for (const char* candidate : known) {
        // An exact match is passed over, as there is nothing to suggest. Lowering both sides makes
        // a difference in case cost nothing, so a wrongly cased name is returned at distance 0.
        if (name != candidate &&
            EditDistance(lower, AsciiLowered(std::string(candidate)), 2) <= 2) {
            return candidate;
        }
    }
    return nullptr;
}

std::string UsefulRangeText(const PluginSetting<float>& setting)
{
    return "above " + ShortestText(setting.usefulLow) + " and below " +
           ShortestText(setting.usefulHigh);
}

const char* SettingsStateText(SettingsFileState state)
{
    switch (state) {
        case SettingsFileState::Absent:
            return "absent";
        case SettingsFileState::Read:
            return "read";
        case SettingsFileState::NotAFile:
            return "not a file";
        case SettingsFileState::Unreadable:
            return "unreadable";
        case SettingsFileState::TooLarge:
            return "too large";
    }
    return "?";
}

namespace {

SettingsFileReport ExamineFileAlone(const std::filesystem::path& path);

std::string FileNameText(const std::filesystem::path& path)
{
    // u8string gives UTF-8 whatever the system's code page is; its char8_t units are copied one by
    // one because std::string cannot take them directly.
    const std::u8string name = path.filename().u8string();
    return {name.begin(), name.end()};
}

// A settings file saved under another name beside the one the plug-in reads (Notepad's "Save
// as" adds .txt): the player's edits are in a file nothing reads.
void LookForAnotherName(SettingsFileReport& report)
{
    const std::filesystem::path& path = report.path;
    std::filesystem::path other = path;
    // Appended to the whole name, so "settings.ini" gives "settings.ini.txt"; replacing the
    // extension would look for "settings.txt".
    other += ".txt";
    std::error_code ec;
    if (std::filesystem::is_regular_file(other, ec)) {
        report.warnings.push_back(FileNameText(other) + " lies beside it: the plug-in reads only " +
                                  FileNameText(path) + " and never this one (rename it to " +
                                  FileNameText(path) + " if it holds your settings)");
        report.misconfigured.push_back(report.warnings.back());
    }
}

}  // namespace

SettingsFileReport ExamineSettingsFile(const std::filesystem::path& path)
{
    SettingsFileReport report = ExamineFileAlone(path);
    // Done whatever state the first step returned: with the expected file absent, the one beside
    // it may explain where the settings went.
    LookForAnotherName(report);
    return report;
}

namespace {

// The file itself, as the plug-in's reader and typed reads take it.
SettingsFileReport ExamineFileAlone(const std::filesystem::path& path)
{
    SettingsFileReport report;
    report.path = path;
    // Nothing is loaded into it, so the typed reads return the defaults.
    const IniReader defaults;
    const auto unusable = [&](SettingsFileState state, const std::string& why) {
        report.state = state;
        report.warnings.push_back("the settings file " + why + ": the plug-in uses the defaults");
        ReadValues(report, defaults, nullptr);
        return report;
    };
    const FileRead read = ReadWholeFile(path, kMaxSettingsFileSize);
    switch (read.error) {
        case FileReadError::None:
            break;
        case FileReadError::Missing:
            ReadValues(report, defaults, nullptr);
            return report;
        case FileReadError::Folder:
            return unusable(SettingsFileState::NotAFile, "is a folder");
        case FileReadError::NotAFile:
            return unusable(SettingsFileState::NotAFile, "is not a regular file");
        case FileReadError::SizeUnknown:
            return unusable(SettingsFileState::Unreadable,
                            "cannot be read (" + read.sizeError + ")");
        // ReadValues is not called here, so the report gets no values: the plug-in still reads
        // such a file, and what it finds there is not known.
        case FileReadError::TooLarge:
            report.state = SettingsFileState::TooLarge;
            report.warnings.push_back(
                "the settings file holds " + std::to_string(read.size) +
                " bytes, far more than settings take: not examined; the plug-in reads it whole at "
                "every start and uses the defaults for what it does not find in it");
            return report;
        case FileReadError::CannotOpen:
        case FileReadError::ReadFailed:
            return unusable(SettingsFileState::Unreadable, "cannot be read");
    }
    const std::string bytes(read.bytes.begin(), read.bytes.end());
    report.state = SettingsFileState::Read;

    if (bytes.starts_with("\xFF\xFE")) {
        report.encoding = "UTF-16LE";
    } else if (bytes.starts_with("\xEF\xBB\xBF")) {
        report.encoding = "UTF-8 with byte-order mark";
    }
    IniReader reader;
    // Loaded from the path and not from the bytes above, so the reader's own loading, encoding
    // included, decides the values.
    reader.LoadFromFile(path.native());
    const std::string text = FileText(bytes);  // what the reader parses
    LineExaminer lines(report);
    // Searched in the text and not in the raw bytes, because UTF-16 stores each ASCII character
    // with a zero byte and would look binary.
    if (text.find('\0') != std::string::npos) {
        report.warnings.push_back(
            "the settings file holds binary data (NUL bytes), not text: the plug-in finds no "
            "settings in it and uses the defaults for every one it lacks");
    } else {
        lines.Examine(text);
    }
    ReadValues(report, reader, &lines);
    return report;
}

}  // namespace

}  // namespace aa::check
