// libFuzzer target: any bytes as a settings file, then lookups named by the bytes themselves.
// Besides crashes and leaks it checks what the parser promises of every stored value.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "settings/ini_reader.h"

namespace {

bool IsCSpace(char byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

void Require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    aa::IniReader reader;
    Require(reader.Parse(text) == !text.empty());
    for (const auto& [name, section] : reader.Sections()) {
        Require(name.find_first_of(";\n") == std::string::npos);
        for (const auto& [key, value] : section) {
            Require(key.find_first_of(";\n") == std::string::npos &&
                    value.find_first_of(";\n") == std::string::npos);
            Require(value.empty() || !IsCSpace(value.front()));
            Require(value.empty() || !IsCSpace(value.back()));
            Require(key.empty() || !IsCSpace(key.back()));
            Require(reader.ReadString(name, key, "\x01 absent") == value);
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
        Require(line.name.data() >= begin && line.name.data() + line.name.size() <= end);
        Require(line.text.find('\n') == std::string_view::npos);
        if (line.kind == aa::IniLine::Kind::Header) {
            current = std::string(line.name);
            firstValues[current];
            return;
        }
        Require(line.hasEquals || line.value.empty());
        if (line.hasEquals) {
            Require(line.text.substr(line.Column(line.value), line.value.size()) == line.value);
        }
        firstValues[current].try_emplace(std::string(line.name), line.value);
    });
    Require(anyLine == !reader.Sections().empty());
    for (const auto& [name, keys] : firstValues) {
        const auto section = reader.Sections().find(name);
        Require(section != reader.Sections().end() && section->second.size() == keys.size());
        for (const auto& [key, value] : keys) {
            Require(reader.ReadString(name, key, "\x01 absent") == value);
        }
    }
    // Lookups with names cut from the input, present or not.
    const std::string name = text.substr(0, size / 2);
    const std::string key = text.substr(size / 2);
    const std::string found = reader.ReadString(name, key, "\x01 absent");
    const auto section = reader.Sections().find(name);
    const bool present = section != reader.Sections().end() && section->second.count(key) != 0;
    Require(present || found == "\x01 absent");
    return 0;
}
