#include "startup/search_budget.h"

namespace aa {

bool SearchBudget::TryTake(uint64_t now)
{
    // A full budget lets kSearchBurst searches begin at `now`: spentUntil_ may run ahead of
    // now by the burst less one interval.
    if (spentUntil_ > now && spentUntil_ - now > interval_ * (kSearchBurst - 1)) {
        return false;
    }
    spentUntil_ = (spentUntil_ > now ? spentUntil_ : now) + interval_;
    return true;
}

void SearchBudget::Record(uint64_t duration)
{
    // Saturates far above any real search: no overflow of the products above.
    constexpr uint64_t kLongest = 60'000'000;
    const uint64_t scaled = (duration < kLongest ? duration : kLongest) * kSearchIntervalMultiple;
    interval_ = scaled > kMinSearchIntervalMicroseconds ? scaled : kMinSearchIntervalMicroseconds;
}

}  // namespace aa
