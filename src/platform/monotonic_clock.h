// A monotonic clock for measuring short spans: how long one search attempt took.
#pragma once

#include <cstdint>

namespace aa {

// Microseconds since an arbitrary fixed point (QueryPerformanceCounter); never goes back.
uint64_t MonotonicMicroseconds();

}  // namespace aa
