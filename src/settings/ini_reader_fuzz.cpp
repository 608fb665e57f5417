// libFuzzer target: any bytes as a settings file, then lookups named by the bytes themselves.
// Besides crashes and leaks it checks what the parser promises of every stored value.
#include <cstddef>
#include <cstdint>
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
            AA_FUZZ_REQUIRE(value.empty() || !IsCSpace(value.front()));
            AA_FUZZ_REQUIRE(value.empty() || !IsCSpace(value.back()));
            AA_FUZZ_REQUIRE(key.empty() || !IsCSpace(key.back()));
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
