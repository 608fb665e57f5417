#include "tools/check/platform/write_points.h"

#include <windows.h>

namespace aa::check {

void BeforeWrite()
{
    static const unsigned long endAt = [] {
        char text[16];
        const DWORD length =
            GetEnvironmentVariableA("ANYASPECT_TEST_END_AT_WRITE", text, sizeof text);
        unsigned long value = 0;
        for (DWORD i = 0; i < length && length < sizeof text && text[i] >= '0' && text[i] <= '9';
             ++i) {
            value = value * 10 + static_cast<unsigned long>(text[i] - '0');
        }
        return value;
    }();
    static unsigned long writes = 0;
    if (endAt != 0 && ++writes == endAt) {
        TerminateProcess(GetCurrentProcess(), kEndedAtWrite);
    }
}

}  // namespace aa::check
