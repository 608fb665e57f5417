#include "settings/ini_reader.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "settings/file_text.h"

namespace aa {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kWhitespace = "\t\n\v\f\r ";  // isspace in the "C" locale

// Trim over a view: the part of `text` that Trim leaves, as a view into the same bytes.
std::string_view Trimmed(std::string_view text, bool trimLeft, bool trimRight)
{
    while (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    if (trimLeft) {
        text.remove_prefix(std::min(text.find_first_not_of(kWhitespace), text.size()));
    }
    if (trimRight) {
        const size_t last = text.find_last_not_of(kWhitespace);
        text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
    }
    return text;
}

// The line without a ';' comment (from the first ';') and then a " //" comment (from the last
// " //").
std::string_view WithoutComments(std::string_view line)
{
    line = line.substr(0, line.find(';'));
    const size_t slashes = line.rfind(" //");
    return slashes == std::string_view::npos ? line : line.substr(0, slashes);
}

// A value written in double quotes stands for the text inside them.
std::string_view Unquoted(std::string_view value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }  // a failed close is ignored
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// Every byte of the file, read once; empty optional when it could not be opened.
std::optional<std::string> ReadWholeFile(OpenFile file)
{
    if (!file) {
        return std::nullopt;
    }
    std::string bytes;
    char block[4096];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
        bytes.append(block, got);
    }
    return bytes;
}

}  // namespace

std::string& Trim(std::string& text, bool trimLeft, bool trimRight)
{
    const std::string_view kept = Trimmed(text, trimLeft, trimRight);
    const size_t start = static_cast<size_t>(kept.data() - text.data());
    const size_t size = kept.size();
    text.resize(start + size);
    text.erase(0, start);
    return text;
}

namespace ini_detail {

bool ReadIniLine(IniLine& line)
{
    const std::string_view content = Trimmed(WithoutComments(line.text), true, true);
    if (content.empty()) {
        return false;
    }
    line.value = {};
    if (content.front() == '[' && content.back() == ']') {
        line.kind = IniLine::Kind::Header;
        line.name = Trimmed(content.substr(1, content.size() - 2), true, true);
        line.hasEquals = false;
        return true;
    }
    line.kind = IniLine::Kind::Key;
    const size_t equals = content.find('=');
    line.hasEquals = equals != std::string_view::npos;
    if (!line.hasEquals) {
        line.name = content;
        return true;
    }
    line.name = Trimmed(content.substr(0, equals), false, true);
    line.value = Unquoted(Trimmed(content.substr(equals + 1), true, false));
    return true;
}

}  // namespace ini_detail

bool IniReader::Parse(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    Section* current = nullptr;  // none until a header or the first key line
    VisitIniLines(text, [&](const IniLine& line) {
        if (line.kind == IniLine::Kind::Header) {
            current = &sections_[std::string(line.name)];
            return;
        }
        if (current == nullptr) {
            current = &sections_[std::string()];
        }
        current->try_emplace(std::string(line.name), line.value);
    });
    return true;
}

// The C library's fopen shares the file for reading and writing. The file is read in binary
// and FileText does what text mode would, so that a UTF-16 file reaches it unchanged.
bool IniReader::LoadFromFile(const std::string& path)
{
    const std::optional<std::string> bytes =
        ReadWholeFile(OpenFile(std::fopen(path.c_str(), "rb")));
    return bytes && Parse(FileText(*bytes));
}

#ifdef _WIN32
bool IniReader::LoadFromFile(const std::wstring& path)
{
    const std::optional<std::string> bytes = ReadWholeFile(OpenFile(_wfopen(path.c_str(), L"rb")));
    return bytes && Parse(FileText(*bytes));
}
#endif

std::string IniReader::ReadString(const std::string& section, const std::string& key,
                                  const std::string& defaultText) const
{
    const auto found = sections_.find(section);
    if (found == sections_.end()) {
        return defaultText;
    }
    const auto value = found->second.find(key);
    return value == found->second.end() ? defaultText : value->second;
}

}  // namespace aa
