// Test support for the fuzzers: a broken promise ends the run at once, so that libFuzzer keeps
// the input, after naming the check that failed (and what it saw) on standard error.
#pragma once

#include <cstdio>
#include <string>

namespace aa::test {

inline void FuzzRequire(bool condition, const char* check, const char* file, int line,
                        const std::string& detail = "")
{
    if (condition) return;
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, check);
    if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
    std::fflush(stderr);
    __builtin_trap();
}

}  // namespace aa::test

// AA_FUZZ_REQUIRE(condition) or AA_FUZZ_REQUIRE(condition, detail text).
#define AA_FUZZ_REQUIRE(condition, ...) \
    ::aa::test::FuzzRequire((condition), #condition, __FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
