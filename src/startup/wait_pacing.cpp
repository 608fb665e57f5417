#include "startup/wait_pacing.h"

namespace aa {

uint32_t PauseBeforeNextAttempt(uint64_t sinceWaitBegan, uint64_t lastAttempt)
{
    if (sinceWaitBegan < kImmediateAttemptsMicroseconds) {
        return 0;
    }
    if (lastAttempt >= uint64_t{kMaxPauseMilliseconds} * 1000 / kPauseAttemptMultiple) {
        return kMaxPauseMilliseconds;  // also keeps the product below from overflowing
    }
    const uint64_t wanted = (lastAttempt * kPauseAttemptMultiple + 999) / 1000;
    return wanted < kMinPauseMilliseconds ? kMinPauseMilliseconds : static_cast<uint32_t>(wanted);
}

}  // namespace aa
