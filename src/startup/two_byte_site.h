// The two-byte site turned into two NOPs, once per process: at hand-over if the host's image
// has it by then, else when the patch routine runs, by which time the host's image is whole.
#pragma once

namespace aa {

// Searches the host's two-byte site and writes 90 90 there, unless that was done before. A
// search that finds nothing leaves it to the next call. Safe to call from two threads at once:
// only one looks at a time, and the site is written at most once; a call waits for another
// thread's search for one second at most, then returns without a look.
void WriteTwoByteSiteOnce();

}  // namespace aa
