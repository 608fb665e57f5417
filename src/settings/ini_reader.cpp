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

// Cuts a ';' comment (from the first ';') and then a " //" comment (from the last " //").
void StripComments(std::string& line)
{
    const size_t semicolon = line.find(';');
    if (semicolon != std::string::npos) {
        line.resize(semicolon);
    }
    const size_t slashes = line.rfind(" //");
    if (slashes != std::string::npos) {
        line.resize(slashes);
    }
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
    if (text.empty()) {
        return text;
    }
    size_t marks = 0;
    while (std::string_view(text).substr(marks).starts_with(kByteOrderMark)) {
        marks += kByteOrderMark.size();
    }
    text.erase(0, marks);
    if (trimLeft) {
        text.erase(0, std::min(text.find_first_not_of(kWhitespace), text.size()));
    }
    if (trimRight) {
        const size_t last = text.find_last_not_of(kWhitespace);
        text.resize(last == std::string::npos ? 0 : last + 1);
    }
    return text;
}

bool IniReader::Parse(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    Section* current = nullptr;  // none until a header or the first key line
    while (!text.empty()) {
        // A line ends at a line feed, which is not part of it; the last one may lack it.
        const size_t end = std::min(text.find('\n'), text.size());
        std::string line(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        StripComments(line);
        Trim(line, true, true);
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            std::string name = line.substr(1, line.size() - 2);
            current = &sections[Trim(name, true, true)];
            continue;
        }
        std::string key = line;
        std::string value;
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            key.resize(equals);
            Trim(key, false, true);
            value = line.substr(equals + 1);
            Trim(value, true, false);
        }
        if (current == nullptr) {
            current = &sections[std::string()];
        }
        current->try_emplace(std::move(key), std::move(value));
    }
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
    const auto found = sections.find(section);
    if (found == sections.end()) {
        return defaultText;
    }
    const auto value = found->second.find(key);
    return value == found->second.end() ? defaultText : value->second;
}

}  // namespace aa
