// The settings file's parser and store: section headers and key/value lines read into
// ordered maps of byte strings, answered by exact lookups with a default for what is absent.
// The parser's walk is open to others (VisitIniLines), so that what a tool reports about a
// line is what the store made of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace aa {

// Removes any run of UTF-8 byte-order marks (EF BB BF) at the start, whatever the flags
// say, then the C locale's whitespace (09-0D, 20) from the sides asked for. In place.
std::string& Trim(std::string& text, bool trimLeft, bool trimRight);

// One line that the parser takes as a header or a key line (blank and comment lines are none).
// The views point into the parsed text.
struct IniLine {
    enum class Kind : uint8_t { Header, Key };
    Kind kind = Kind::Key;
    uint32_t number = 0;    // 1-based, counted in line feeds
    std::string_view text;  // the whole line as it stands, comments included, without its line feed
    std::string_view name;  // the header's section name, or the key
    std::string_view value;  // the key's value (empty for a header)
    bool hasEquals = false;  // a key line with '=' (without one, the value is empty)

    // Where `part` (name or value) starts in the line's text.
    size_t Column(std::string_view part) const
    {
        return static_cast<size_t>(part.data() - text.data());
    }
};

// Walks the text's lines as IniReader::Parse reads them and calls visit(const IniLine&) for each
// header and key line, in order. A key line's value is the text after its first '=', trimmed on
// the left; a pair of double quotes around the whole of it is removed ("1.2" reads 1.2).
template <class Visit>
void VisitIniLines(std::string_view text, Visit&& visit);

class IniReader {
public:
    using Section = std::map<std::string, std::string>;  // key -> value
    using SectionMap = std::map<std::string, Section>;   // name -> section

    // Adds the text's lines to the store (the first value of a key wins). False when the
    // text is empty, true after reading it to its end.
    bool Parse(std::string_view text);

    // Reads the file once, denying nobody access to it, and parses its text as a text-mode
    // read gives it (FileText). False when it cannot be opened or holds no text.
    // The byte path is opened as the C library takes it (the ANSI code page on Windows).
    bool LoadFromFile(const std::string& path);
#ifdef _WIN32
    // The same with a wide path, for folders the ANSI code page cannot name.
    bool LoadFromFile(const std::wstring& path);
#endif

    // The stored value (also when empty), or the default text when section or key is absent.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultText) const;

    const SectionMap& Sections() const
    {
        return sections_;
    }

private:
    SectionMap sections_;
};

namespace ini_detail {

// The line's header or key line, if it is one: `line` with its number and text set, the rest
// filled in. False for a blank or comment line.
bool ReadIniLine(IniLine& line);

}  // namespace ini_detail

template <class Visit>
void VisitIniLines(std::string_view text, Visit&& visit)
{
    IniLine line;
    while (!text.empty()) {
        // A line ends at a line feed, which is not part of it; the last one may lack it.
        const size_t end = text.find('\n');
        line.text = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++line.number;
        if (ini_detail::ReadIniLine(line)) {
            visit(static_cast<const IniLine&>(line));
        }
    }
}

}  // namespace aa
