#include "settings/ini_reader.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>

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

bool IniReader::Parse(std::istream& stream)
{
    if (stream.peek() == std::istream::traits_type::eof()) {
        return false;
    }
    Section* current = nullptr;  // none until a header or the first key line
    std::string line;
    while (std::getline(stream, line)) {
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

bool IniReader::LoadFromFile(const std::filesystem::path& path)
{
    // Text mode drops the CR of each CR LF. mingw's runtime opens a wide path with _wfopen,
    // which shares the file for reading and writing.
    std::ifstream file(path);
    if (!file.is_open()) {
        return false;
    }
    std::stringstream content;
    content << file.rdbuf();
    file.close();
    return Parse(content);
}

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
