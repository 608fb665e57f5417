// One active copy of the plug-in per process: a named kernel object whose name holds the
// process id marks that a copy is already at work here.
#pragma once

namespace aa {

// True when no other copy of the plug-in has claimed this process: this copy then holds the
// marker (a non-inheritable handle, kept open for the life of the process). False when another
// copy holds it; that copy's marker is left alone. A marker that cannot be made at all does not
// stop this copy. Another process, a child included, has its own id and so its own marker.
bool ClaimProcessMarker();

}  // namespace aa
