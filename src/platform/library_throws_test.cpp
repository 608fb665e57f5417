// The plug-in's own versions of the C++ library's error throws (library_throws.cpp, linked into
// this test as into the plug-in): each one throws, and a catch-all handler gets the error.
#include <gtest/gtest.h>

#include <bits/functexcept.h>

#include <new>

namespace {

struct ThrowCase {
    const char* name;
    void (*raise)();
};

// clang-format off
const ThrowCase kThrows[] = {
    {"__throw_bad_exception", [] { std::__throw_bad_exception(); }},
    {"__throw_bad_alloc", [] { std::__throw_bad_alloc(); }},
    {"__throw_bad_array_new_length", [] { std::__throw_bad_array_new_length(); }},
    {"__throw_bad_cast", [] { std::__throw_bad_cast(); }},
    {"__throw_bad_typeid", [] { std::__throw_bad_typeid(); }},
    {"__throw_logic_error", [] { std::__throw_logic_error("logic"); }},
    {"__throw_domain_error", [] { std::__throw_domain_error("domain"); }},
    {"__throw_invalid_argument", [] { std::__throw_invalid_argument("argument"); }},
    {"__throw_length_error", [] { std::__throw_length_error("length"); }},
    {"__throw_out_of_range", [] { std::__throw_out_of_range("range"); }},
    {"__throw_out_of_range_fmt", [] { std::__throw_out_of_range_fmt("%s %u", "at", 7u); }},
    {"__throw_runtime_error", [] { std::__throw_runtime_error("runtime"); }},
    {"__throw_range_error", [] { std::__throw_range_error("range"); }},
    {"__throw_overflow_error", [] { std::__throw_overflow_error("overflow"); }},
    {"__throw_underflow_error", [] { std::__throw_underflow_error("underflow"); }},
};
// clang-format on

// An abort would end the whole test process, which fails it too, with the last case started
// named on standard output.
TEST(LibraryThrows, EachThrowsBadAlloc)
{
    for (const ThrowCase& c : kThrows) {
        std::printf("raising %s\n", c.name);
        std::fflush(stdout);
        bool caughtBadAlloc = false;
        bool caughtOther = false;
        try {
            c.raise();
        } catch (const std::bad_alloc&) {
            caughtBadAlloc = true;
        } catch (...) {
            caughtOther = true;
        }
        EXPECT_TRUE(caughtBadAlloc) << c.name << ": caught another type: " << caughtOther;
    }
}

}  // namespace
