#include "startup/two_byte_site.h"

#include <atomic>
#include <cstdint>

#include "display/display_steps.h"
#include "patching/memory_patch.h"
#include "patterns/byte_pattern.h"
#include "platform/threads.h"

namespace aa {
namespace {

enum class SiteState : uint8_t { kPending, kSearching, kWritten };
std::atomic<SiteState> siteState{SiteState::kPending};

}  // namespace

void WriteTwoByteSiteOnce()
{
    for (SiteState expected = SiteState::kPending;
         !siteState.compare_exchange_strong(expected, SiteState::kSearching); expected = SiteState::kPending) {
        if (expected == SiteState::kWritten) return;
        YieldTimeSlice();  // the other thread is searching right now
    }
    BytePattern site(kTwoByteSitePattern);
    if (site.IsEmpty()) {
        siteState = SiteState::kPending;
        return;
    }
    WriteMemory<uint16_t>(site.Match(0).Address(kTwoByteSiteOffset), 0x9090, true);
    siteState = SiteState::kWritten;
}

}  // namespace aa
