// The settings file's parser and store: section headers and key/value lines read into
// ordered maps of byte strings, answered by exact lookups with a default for what is absent.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace aa {

// Removes any run of UTF-8 byte-order marks (EF BB BF) at the start, whatever the flags
// say, then the C locale's whitespace (09-0D, 20) from the sides asked for. In place.
std::string& Trim(std::string& text, bool trimLeft, bool trimRight);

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
        return sections;
    }

private:
    SectionMap sections;
};

}  // namespace aa
