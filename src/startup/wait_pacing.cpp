#include "startup/wait_pacing.h"

namespace aa {

uint32_t PauseBeforeNextAttempt(uint64_t sinceWaitBegan, uint64_t lastAttempt)
{
    // Both spans fit 32 bits where they are used.
    uint32_t pause = kMaxPauseMilliseconds;  // also keeps the product below from overflowing
    if (lastAttempt < uint64_t{kMaxPauseMilliseconds} * 1000 / kPauseAttemptMultiple) {
        const uint32_t wanted =
            (static_cast<uint32_t>(lastAttempt) * kPauseAttemptMultiple + 999) / 1000;
        pause = wanted < kMinPauseMilliseconds ? kMinPauseMilliseconds : wanted;
    }
    if (sinceWaitBegan < kStartupCallHooksMicroseconds) {
        const uint32_t toHooksEnd =
            static_cast<uint32_t>(kStartupCallHooksMicroseconds - sinceWaitBegan) / 1000 + 1;
        pause = toHooksEnd < pause ? toHooksEnd : pause;
    }
    return pause;
}

}  // namespace aa
