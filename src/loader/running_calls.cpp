#include "loader/running_calls.h"

namespace aa::loader {
namespace {

// Both lie on the thread's own stack, so that their depths compare.
bool SameStack(const CallEntry& call, uintptr_t entry)
{
    return call.stack.Holds(call.entry) && call.stack.Holds(entry);
}

}  // namespace

// A record whose slot lies below this call's (this call comes from a shallower frame) is over;
// so is one at this call's slot unless this call is a tail jump (its return address took that
// record's slot). Records on another stack than this call's are kept.
void RunningCalls::DropLeftCalls(const CallEntry& call, uintptr_t returnThunk)
{
    while (count_ > 0) {
        const Record& top = records_[count_ - 1];
        if (!SameStack(call, top.entry) || top.entry > call.entry ||
            (top.entry == call.entry && call.back == returnThunk)) {
            return;
        }
        --count_;
    }
}

// A record on another stack than this call's cannot be judged and counts as running. One above
// this call's slot counts while its slot still holds the return thunk (a call left by longjmp
// whose slot a later frame has overwritten does not); one at this call's slot counts for a tail
// jump.
bool RunningCalls::RouteRunning(const void* route, const CallEntry& call,
                                uintptr_t returnThunk) const
{
    for (uint32_t i = 0; i < count_; ++i) {
        const Record& r = records_[i];
        if (r.route != route) {
            continue;
        }
        if (!SameStack(call, r.entry)) {
            return true;
        }
        if (r.entry < call.entry) {
            continue;  // below a record on another stack: over
        }
        const uintptr_t slot =
            r.entry == call.entry ? call.back : *reinterpret_cast<const uintptr_t*>(r.entry);
        if (slot == returnThunk) {
            return true;
        }
    }
    return false;
}

bool RunningCalls::Enter(const void* route, const CallEntry& call, uintptr_t returnThunk)
{
    DropLeftCalls(call, returnThunk);
    if (RouteRunning(route, call, returnThunk) || count_ == kCapacity) {
        return false;
    }
    records_[count_++] = {route, call.entry, call.back};
    return true;
}

uintptr_t RunningCalls::Leave(uintptr_t stackAfter)
{
    if (count_ == 0) {
        return 0;
    }
    uint32_t first = count_;
    while (first > 0 && records_[first - 1].entry < stackAfter) {
        --first;
    }
    if (first == count_) {
        first = count_ - 1;
    }
    const uintptr_t back = records_[first].back;
    count_ = first;
    return back;
}

}  // namespace aa::loader
