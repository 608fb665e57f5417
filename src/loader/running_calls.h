// The chained calls running on one thread (next_chain.cpp keeps one list per thread), tied to
// the thread's stack so that no record outlives its call. A chained call is recorded at its
// entry (its export's route, where its return address lies, that return address) and taken
// off when it returns. A call that was left without returning (by longjmp or an exception)
// leaves its record behind until a later call shows it over: one from a shallower frame (its
// return address lies above the record's), or one whose return address takes the record's
// slot. The list also answers the chain's second rule: whether a route's own chained call is
// still running, which a record counts for only while its return address slot still holds the
// return thunk. Platform-neutral and C-runtime free (the loader links it).
#pragma once

#include <cstdint>

namespace aa::loader {

// The thread's stack: from its limit (the lowest committed address) up to its base, readable
// from the current stack pointer up.
struct StackSpan {
    uintptr_t limit = 0;
    uintptr_t base = 0;

    bool Holds(uintptr_t address) const
    {
        return address >= limit && address < base && base - address >= 4;
    }
};

// A call as it enters: where its return address lies (the stack pointer at its entry) and
// that return address.
struct CallEntry {
    uintptr_t entry = 0;
    uintptr_t back = 0;
    StackSpan stack;
};

class RunningCalls {
public:
    // Deeper nesting of chained calls on one thread goes to the system DLL.
    static constexpr uint32_t kCapacity = 32;

    // A call of `route` that is not the next DLL's own. Drops the records of calls it shows
    // were left, then decides: false when the route's own chained call is still running (a call
    // that comes back in: it goes to the system DLL) or the list is full; true when the call is
    // chained, and then recorded. `returnThunk` is the return address that every chained call
    // is given instead of its own; a call that arrives with it as its return address is a tail
    // jump from a running chained call.
    bool Enter(const void* route, const CallEntry& call, uintptr_t returnThunk);

    // The chained call that returned with the stack pointer at `stackAfter`: the oldest of the
    // records at the top of the list whose slot lies below it (newer ones are calls made inside
    // it that were left), or the newest record when none lies below (an export that moved its
    // own return address up). Drops it and every newer record; returns its return address, 0
    // when the list is empty.
    uintptr_t Leave(uintptr_t stackAfter);

    uint32_t Count() const { return count_; }

private:
    struct Record {
        const void* route;
        uintptr_t entry;
        uintptr_t back;
    };

    void DropLeftCalls(const CallEntry& call, uintptr_t returnThunk);
    bool RouteRunning(const void* route, const CallEntry& call, uintptr_t returnThunk) const;

    uint32_t count_ = 0;
    Record records_[kCapacity] = {};  // oldest first: slots from the stack's top down
};

}  // namespace aa::loader
