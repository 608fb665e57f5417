/*
 * Converts the performance counter to microseconds; the frequency is read afresh on each call, so
 * no state is kept.
 */
#include "platform/monotonic_clock.h"

#include <windows.h>

namespace aa {

uint64_t MonotonicMicroseconds()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const auto ticks = static_cast<uint64_t>(now.QuadPart);
    const auto perSecond = static_cast<uint64_t>(frequency.QuadPart);
    // Whole seconds and remainder are scaled apart to keep the product from overflowing: 25000001
    // ticks at 10000000 per second give 2000000 + 500000.
    return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
}

}  // namespace aa
