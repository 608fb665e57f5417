#include "startup/two_byte_site.h"

#include <atomic>
#include <cstdint>

#include "patching/memory_patch.h"
#include "patterns/byte_pattern.h"
#include "platform/monotonic_clock.h"
#include "platform/threads.h"
#include "startup/startup_sites.h"

namespace aa {
namespace {

enum class SiteState : uint8_t { Pending, Searching, Written };

// How long a call waits for another thread's search of the site: far longer than a search of
// the largest image takes on a loaded machine. A thread that was stopped or ended in the middle
// of its search holds up no later call longer (the site is then left to it).
constexpr uint64_t kOtherSearchWaitMicroseconds = 1'000'000;
std::atomic<SiteState> siteState{SiteState::Pending};

// Holds the search for this thread; gives it back as pending unless Written() was said, also
// when the search throws (an allocation failure), so no later run waits for it for ever.
class SearchTurn {
public:
    SearchTurn() = default;
    ~SearchTurn() { siteState = written ? SiteState::Written : SiteState::Pending; }
    SearchTurn(const SearchTurn&) = delete;
    SearchTurn& operator=(const SearchTurn&) = delete;
    void Written() { written = true; }

private:
    bool written = false;
};

}  // namespace

void WriteTwoByteSiteOnce()
{
    const uint64_t began = MonotonicMicroseconds();
    for (SiteState expected = SiteState::Pending;
         !siteState.compare_exchange_strong(expected, SiteState::Searching);
         expected = SiteState::Pending) {
        if (expected == SiteState::Written ||
            MonotonicMicroseconds() - began >= kOtherSearchWaitMicroseconds) {
            return;
        }
        // The other thread is searching right now; a real pause lets it run even when it has
        // the lower priority.
        PauseMilliseconds(1);
    }
    SearchTurn turn;
    BytePattern site(kTwoByteSitePattern);
    if (site.IsEmpty()) {
        return;
    }
    // The host may be running by now: both bytes in one atomic store.
    WriteWordAtomically(site.Match(0).Address(kTwoByteSiteOffset), 0x9090, true);
    turn.Written();
}

}  // namespace aa
