// Chain loading: when "<name>.next.dll" lies beside the loader "<name>.dll" (another mod that
// wants the same name, renamed), every export that it has is forwarded to it instead of the
// system DLL; the rest keep the system DLL's export or the stand-in. It is loaded once, by
// its full path, before any plug-in, and only when it is a 32-bit DLL that is not a copy of
// this loader. A call that the next DLL makes into this loader while it serves a call on the
// same thread goes to the system DLL. The file's presence is the whole configuration.
// Windows only.
#pragma once

#include <windows.h>

namespace aa::loader {

// Called once at process attach, after ResolveRealDll has set the stub slots, under the loader
// lock. Returns the next DLL's handle, or NULL when there is none to chain to (absent,
// rejected, failing to load, or no thread slot for the re-entry mark).
HMODULE ChainToNextDll(HMODULE self);

}  // namespace aa::loader
