// libFuzzer target: any bytes as a settings file, then lookups named by the bytes themselves.
// Besides crashes and leaks it checks what the parser promises of every stored value.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "support/fuzz_require.h"
#include "settings/ini_reader.h"

namespace {

bool IsCSpace(char byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    aa::IniReader reader;
    AA_FUZZ_REQUIRE(reader.Parse(text) == !text.empty());
    for (const auto& [name, section] : reader.Sections()) {
        AA_FUZZ_REQUIRE(name.find_first_of(";\n") == std::string::npos);
        for (const auto& [key, value] : section) {
            AA_FUZZ_REQUIRE(key.find_first_of(";\n") == std::string::npos &&
                            value.find_first_of(";\n") == std::string::npos);
            AA_FUZZ_REQUIRE(key.empty() || !IsCSpace(key.back()));
            AA_FUZZ_REQUIRE(reader.ReadString(name, key, "\x01 absent") == value);
        }
    }
    // The visitor's lines are the store's: the first key line of each key holds its value, and
    // every view lies inside its line, the value at its column.
    std::map<std::string, std::map<std::string, std::string>> firstValues;
    std::string current;
    bool anyLine = false;
    aa::VisitIniLines(text, [&](const aa::IniLine& line) {
        anyLine = true;
        const char* begin = line.text.data();
        const char* end = begin + line.text.size();
        AA_FUZZ_REQUIRE(line.name.data() >= begin && line.name.data() + line.name.size() <= end);
        AA_FUZZ_REQUIRE(line.text.find('\n') == std::string_view::npos);
        if (line.kind == aa::IniLine::Kind::Header) {
            current = std::string(line.name);
            firstValues[current];
            return;
        }
        AA_FUZZ_REQUIRE(line.hasEquals || line.value.empty());
        if (line.hasEquals) {
            const size_t at = line.Column(line.value);
            AA_FUZZ_REQUIRE(line.text.substr(at, line.value.size()) == line.value);
            // Trimmed, unless it was written in quotes, which keep what they hold.
            const bool quoted = at > 0 && line.text[at - 1] == '"' &&
                                at + line.value.size() < line.text.size() &&
                                line.text[at + line.value.size()] == '"';
            AA_FUZZ_REQUIRE(quoted || line.value.empty() ||
                            (!IsCSpace(line.value.front()) && !IsCSpace(line.value.back())));
        }
        firstValues[current].try_emplace(std::string(line.name), line.value);
    });
    AA_FUZZ_REQUIRE(anyLine == !reader.Sections().empty());
    for (const auto& [name, keys] : firstValues) {
        const auto section = reader.Sections().find(name);
        AA_FUZZ_REQUIRE(section != reader.Sections().end() &&
                        section->second.size() == keys.size());
        for (const auto& [key, value] : keys) {
            AA_FUZZ_REQUIRE(reader.ReadString(name, key, "\x01 absent") == value);
        }
    }
    // Lookups with names cut from the input, present or not.
    const std::string name = text.substr(0, size / 2);
    const std::string key = text.substr(size / 2);
    const std::string found = reader.ReadString(name, key, "\x01 absent");
    const auto section = reader.Sections().find(name);
    const bool present = section != reader.Sections().end() && section->second.count(key) != 0;
    AA_FUZZ_REQUIRE(present || found == "\x01 absent");
    return 0;
}
