/*
 * Counts calls and ends the process at the one chosen by an environment variable. The variable is
 * read once, at the first call, so later changes to it have no effect.
 */
#include "tools/check/platform/write_points.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>

#include <unistd.h>
#endif

namespace aa::check {
namespace {

// The write to end before: ANYASPECT_TEST_END_AT_WRITE's decimal digits; 0 when it is unset.
unsigned long EndAt()
{
#ifdef _WIN32
    char text[16];
    const DWORD length = GetEnvironmentVariableA("ANYASPECT_TEST_END_AT_WRITE", text, sizeof text);
    const bool set = length > 0 && length < sizeof text;
#else
    const char* text = std::getenv("ANYASPECT_TEST_END_AT_WRITE");
    const bool set = text != nullptr;
#endif
    unsigned long value = 0;
    // `set` is tested first, since `text` is null or unfilled without it. Parsing stops at the
    // first non-digit: "12x" gives 12, "x" gives 0.
    for (unsigned i = 0; set && i < 15 && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    return value;
}

}  // namespace

void BeforeWrite()
{
    static const unsigned long endAt = EndAt();
    static unsigned long writes = 0;
    // With 3, two calls return and the third ends the process, without running destructors or exit
    // handlers.
    if (endAt != 0 && ++writes == endAt) {
#ifdef _WIN32
        TerminateProcess(GetCurrentProcess(), kEndedAtWrite);
#else
        _exit(static_cast<int>(kEndedAtWriteStatus8));
#endif
    }
}

}  // namespace aa::check
