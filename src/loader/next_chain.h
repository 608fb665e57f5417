// Chain loading: when "<name>.next.dll" lies beside the loader "<name>.dll" (another mod that
// wants the same name, renamed), every export that it has is forwarded to it instead of the
// system DLL; the rest keep the system DLL's export or the stand-in. It is loaded once, by
// its full path, before any plug-in, and only when it is a sound 32-bit DLL that is not a copy
// of this loader. The caller of each call decides where it goes (next_chain.cpp states the
// rule): the next DLL's own calls, and a call of an export that comes back while that export's
// chained call runs on the same thread, go to the system DLL; every other call goes to the
// next DLL. The file's presence is the whole configuration. Windows only.
#pragma once

#include <windows.h>

namespace aa::loader {

// Called once at process attach, after ResolveRealDll has set the stub slots, under the loader
// lock. Returns the next DLL's handle, or NULL when there is none to chain to (absent,
// rejected, failing to load, or no fiber-local slot for the threads' running calls).
HMODULE ChainToNextDll(HMODULE self);

// Called at process detach when this module is unloaded while the process goes on (a
// launcher's FreeLibrary): frees the threads' lists of running calls and the fiber-local slot
// whose callback lies in this module.
void UnchainAtUnload();

}  // namespace aa::loader
