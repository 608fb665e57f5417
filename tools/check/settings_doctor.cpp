#include "tools/check/settings_doctor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "settings/file_text.h"
#include "settings/ini_reader.h"
#include "settings/setting_value.h"
#include "text/ascii_case.h"

namespace aa::check {
namespace {

constexpr const char* kSection = "MAIN";
constexpr const char* kSkipIntro = "SkipIntro";
constexpr const char* kFovFactor = "FOVFactor";
constexpr int32_t kSkipIntroDefault = 1;
constexpr float kFovFactorDefault = 1.0f;
// A factor of 2 or more turns the 90-degree 4:3 view into 180 degrees or more; 0 or less
// collapses or mirrors it.
constexpr float kFovFactorUsefulEnd = 2.0f;

// Edit distance (insertions, deletions, substitutions), counted up to `limit` + 1.
size_t EditDistance(const std::string& a, const std::string& b, size_t limit)
{
    // Each character of length difference costs at least one edit, so the table can be skipped.
    // The smaller size is subtracted from the larger because size_t cannot go below zero. Past
    // this test the full distance is returned, which may exceed limit + 1: "abcd" and "wxyz" with
    // limit 2 give 4.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) {
        return limit + 1;
    }
    // One row of the edit table is enough. After round i, row[j] holds the distance from the first
    // i characters of a to the first j of b; the starting row is for an empty a, where j
    // insertions are needed.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the upper-left value of the table, which the row itself loses as it is overwritten
        // from left to right.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The three choices are dropping a character of a, adding one of b, and matching or
            // replacing. For "ab" and "ba" the rows go 0 1 2, then 1 1 1, then 2 1 2, so two
            // swapped letters cost 2.
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The shortest text that reads back as `value`, with ".0" after a whole number ("1.0").
std::string FloatText(float value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    if (out.find_first_of(".eni") == std::string::npos) {
        out += ".0";
    }
    return out;
}

// One line as the plug-in's reader takes it: a section header, a key line, or nothing (blank
// or comment). The reader itself decides, fed the line on its own.
struct ReadLine {
    enum Kind : uint8_t { Nothing, Header, Key } kind = Nothing;
    std::string name;  // the header's section name, or the key
    std::string value;
};

ReadLine ReadOneLine(const std::string& line)
{
    IniReader reader;
    reader.Parse(line);
    ReadLine read;
    for (const auto& [name, section] : reader.Sections()) {
        if (section.empty()) {
            read.kind = ReadLine::Header;
            read.name = name;
        } else {
            read.kind = ReadLine::Key;
            read.name = section.begin()->first;
            read.value = section.begin()->second;
        }
    }
    return read;
}

// Where the digits the integer conversion reads end in `text` (it reads "0x" + hex digits, or
// whitespace, a sign and decimal digits).
size_t IntegerTextEnd(const std::string& text)
{
    size_t at = 0;
    if (text.size() >= 2 && text[0] == '0' && AsciiLower(text[1]) == 'x') {
        at = 2;
        while (at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
        return at;
    }
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) {
        ++at;
    }
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        ++at;
    }
    return at;
}

// Where the number the float conversion reads ends (the C grammar of strtod; the checker
// runs in the "C" locale).
size_t FloatTextEnd(const std::string& text)
{
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return static_cast<size_t>(end - text.c_str());
}

bool IsBlankText(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Walks the file's lines the way the reader does and records every finding.
class LineExaminer {
public:
    // Keeps a reference, so the report must outlive the examiner.
    explicit LineExaminer(SettingsFileReport& report) : report_(report) {}

    void Examine(const std::string& text)
    {
        std::istringstream lines(text);
        std::string line;
        uint32_t number = 0;
        while (std::getline(lines, line)) {
            ++number;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            ExamineLine(number, line);
        }
    }

    // The line a known key was first set on, or 0.
    uint32_t LineOf(const char* key) const
    {
        return key == std::string(kSkipIntro) ? skipIntroLine_ : fovFactorLine_;
    }

private:
    // With lineText given, the finding shows that line with a caret below it, both indented by
    // four: column 5 puts the caret under the sixth character. Without it, column has no effect.
    void Warn(uint32_t line, std::string text, const std::string& lineText = {}, size_t column = 0)
    {
        std::string finding = "line " + std::to_string(line) + ": " + std::move(text);
        if (!lineText.empty()) {
            finding += "\n    " + lineText + "\n    " + std::string(column, ' ') + "^";
        }
        report_.warnings.push_back(std::move(finding));
    }

    void ExamineLine(uint32_t number, const std::string& line)
    {
        const ReadLine read = ReadOneLine(line);
        if (read.kind == ReadLine::Nothing) {
            return;
        }
        if (read.kind == ReadLine::Header) {
            section_ = read.name;
            if (read.name != kSection) {
                const char* near = NearestKnownName(read.name, {kSection});
                Warn(number, "section [" + read.name + "] is not one the plug-in reads" +
                                 (near != nullptr ? std::string(" (did you mean [") + near + "]?)"
                                                  : std::string()) +
                                 ": the keys under it are ignored");
            }
            return;
        }
        if (!section_) {
            Warn(number,
                 "\"" + read.name +
                     "\" stands before any section header: ignored (the settings belong under [" +
                     kSection + "])");
            return;
        }
        if (*section_ != kSection) {
            return;  // reported once at the section's header
        }
        uint32_t* firstLine = read.name == kSkipIntro   ? &skipIntroLine_
                              : read.name == kFovFactor ? &fovFactorLine_
                                                        : nullptr;
        if (line.find('=') == std::string::npos) {
            Warn(number,
                 "\"" + read.name +
                     "\" has no '=': the reader takes the whole line as a key with an empty value");
            if (firstLine != nullptr && *firstLine == 0) {
                *firstLine = number;
            }
            return;
        }
        if (firstLine == nullptr) {
            const char* near = NearestKnownName(read.name, {kSkipIntro, kFovFactor});
            Warn(number, "\"" + read.name + "\" is not a setting of the plug-in" +
                             (near != nullptr ? std::string(" (did you mean ") + near + "?)"
                                              : std::string()) +
                             ": ignored");
            return;
        }
        if (*firstLine != 0) {
            Warn(number, read.name + " is set again: ignored (the first value, on line " +
                             std::to_string(*firstLine) + ", is the one read)");
            return;
        }
        *firstLine = number;
        // The value's column in the line as written: after the '=' and the blanks the reader skips.
        const size_t valueColumn =
            std::min(line.find_first_not_of(" \t\v\f\r", line.find('=') + 1), line.size());
        if (read.name == kSkipIntro) {
            ExamineSkipIntro(number, line, read.value, valueColumn);
        } else {
            ExamineFovFactor(number, line, read.value, valueColumn);
        }
    }

    void ExamineSkipIntro(uint32_t number, const std::string& line, const std::string& value,
                          size_t column)
    {
        const std::optional<int32_t> converted = IntegerFromText(value);
        if (!converted) {
            Warn(number, std::string(kSkipIntro) + "=" + value +
                             " is not a number the plug-in reads: it reads as the default " +
                             std::to_string(kSkipIntroDefault) +
                             " (write 0 to play the intro, 1 to skip it)");
            return;
        }
        const size_t end = IntegerTextEnd(value);
        if (!IsBlankText(value.substr(end))) {
            Warn(number,
                 std::string(kSkipIntro) + "=" + value + " reads as " + std::to_string(*converted) +
                     ": the number ends here and the rest is dropped",
                 line, column + end);
        }
        if (*converted != 0 && *converted != 1) {
            Warn(number,
                 std::string(kSkipIntro) + " reads as " + std::to_string(*converted) +
                     ", outside its useful values 0 and 1: it works as 1 (the intro is skipped)");
        }
    }

    void ExamineFovFactor(uint32_t number, const std::string& line, const std::string& value,
                          size_t column)
    {
        const float converted = FloatFromText(value);
        const size_t end = FloatTextEnd(value);
        if (end == 0) {
            Warn(number,
                 std::string(kFovFactor) + "=" + value + " holds no number: it reads as 0.0");
        } else if (!IsBlankText(value.substr(end))) {
            const bool comma = value[end] == ',' && end + 1 < value.size() &&
                               value[end + 1] >= '0' && value[end + 1] <= '9';
            std::string text = std::string(kFovFactor) + "=" + value + " reads as " +
                               FloatText(converted) +
                               ": the number ends here and the rest is dropped";
            if (comma) {
                std::string fixed = value;
                fixed[end] = '.';
                text += " (write a decimal point: " + fixed.substr(0, FloatTextEnd(fixed)) + ")";
            }
            Warn(number, text, line, column + end);
        }
        if (!(converted > 0.0f && converted < kFovFactorUsefulEnd)) {
            Warn(number, std::string(kFovFactor) + " reads as " + FloatText(converted) +
                             ", outside its useful range (above 0, below 2: 1 keeps the game's "
                             "view, 1.1 is 10% wider)");
        }
    }

    SettingsFileReport& report_;
    std::optional<std::string> section_;  // none before the first header
    // 0 means not seen yet, which works as long as line numbers start at 1.
    uint32_t skipIntroLine_ = 0;
    uint32_t fovFactorLine_ = 0;
};

void ReadValues(SettingsFileReport& report, const IniReader& reader, const LineExaminer* lines)
{
    const auto fromFile = [&](const char* key) {
        const auto section = reader.Sections().find(kSection);
        return section != reader.Sections().end() && section->second.count(key) != 0;
    };
    const bool skipFromFile = fromFile(kSkipIntro);
    const bool fovFromFile = fromFile(kFovFactor);
    report.skipIntro = ReadIntegerSetting(reader, kSection, kSkipIntro, kSkipIntroDefault);
    report.fovFactor = ReadFloatSetting(reader, kSection, kFovFactor, kFovFactorDefault);
    report.values.push_back({kSection, kSkipIntro, std::to_string(report.skipIntro), skipFromFile,
                             skipFromFile && lines != nullptr ? lines->LineOf(kSkipIntro) : 0});
    report.values.push_back({kSection, kFovFactor, FloatText(report.fovFactor), fovFromFile,
                             fovFromFile && lines != nullptr ? lines->LineOf(kFovFactor) : 0});
}

}  // namespace

// Returns the first candidate in list order within two edits, ignoring case, which need not be the
// closest one. A difference in case alone has distance 0 and is suggested, an exact match is
// passed over, and null means nothing is close.
const char* NearestKnownName(const std::string& name, const std::vector<const char*>& known)
{
    const std::string lower = AsciiLowered(name);
    for (const char* candidate : known) {
        if (name != candidate &&
            EditDistance(lower, AsciiLowered(std::string(candidate)), 2) <= 2) {
            return candidate;
        }
    }
    return nullptr;
}

const char* SettingsStateText(SettingsFileState state)
{
    // Without a default label, a compiler can warn when an enumerator is added but has no text
    // here. The "?" after the switch covers values outside the enumeration.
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

SettingsFileReport ExamineSettingsFile(const std::filesystem::path& path)
{
    SettingsFileReport report;
    report.path = path;
    const IniReader defaults;
    // The overloads taking an error_code report failure through it instead of throwing.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A failed status query is handled like a missing file: the defaults are filled in, no warning
    // is added and state keeps its initial value.
    if (ec || !std::filesystem::exists(status)) {
        ReadValues(report, defaults, nullptr);
        return report;
    }
    // The common exit for a path that cannot be used. It changes the outer report through the
    // reference capture, then returns a copy of it.
    const auto unusable = [&](SettingsFileState state, const std::string& why) {
        report.state = state;
        report.warnings.push_back("the settings file " + why + ": the plug-in uses the defaults");
        ReadValues(report, defaults, nullptr);
        return report;
    };
    // A folder is not a regular file either, so this test has to come first to give the more exact
    // wording.
    if (std::filesystem::is_directory(status)) {
        return unusable(SettingsFileState::NotAFile, "is a folder");
    }
    if (!std::filesystem::is_regular_file(status)) {
        return unusable(SettingsFileState::NotAFile, "is not a regular file");
    }
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        return unusable(SettingsFileState::Unreadable, "cannot be read (" + ec.message() + ")");
    }
    // Tested before the contents are read into memory. This exit does not call ReadValues, so
    // report.values gets no entries and SettingsText prints just its heading.
    if (size > kMaxSettingsFileSize) {
        report.state = SettingsFileState::TooLarge;
        report.warnings.push_back(
            "the settings file holds " + std::to_string(size) +
            " bytes, far more than settings take: not examined; the plug-in reads it whole at "
            "every start and uses the defaults for what it does not find in it");
        return report;
    }
    // Binary mode keeps the bytes as they are on disk, without line-end translation.
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in) {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Reaching the end is not an error, so an empty file that opens goes on as a readable one
    // without settings.
    if (!in.is_open() || in.bad()) {
        return unusable(SettingsFileState::Unreadable, "cannot be read");
    }
    report.state = SettingsFileState::Read;

    // The mark only decides report.encoding; FileText below still gets the bytes with the mark in
    // place.
    if (bytes.starts_with("\xFF\xFE")) {
        report.encoding = "UTF-16LE";
    } else if (bytes.starts_with("\xEF\xBB\xBF")) {
        report.encoding = "UTF-8 with byte-order mark";
    }
    // The reader opens the path itself, while the bytes read above serve the encoding and the
    // warnings.
    IniReader reader;
    reader.LoadFromFile(path.native());
    const std::string text = FileText(bytes);  // what the reader parses
    LineExaminer lines(report);
    // Looked for in the text, not in the raw bytes, because UTF-16 stores a zero byte beside each
    // ASCII character. When one is found the line walk is skipped, and LineOf gives 0 for each
    // key.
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

}  // namespace aa::check
