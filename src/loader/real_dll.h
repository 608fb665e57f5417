// The system DLL that a proxy build stands for: loaded once, by its full path in the system
// directory, and its exports written into the stub slots. Windows only.
#pragma once

#include <windows.h>

namespace aa::loader {

// Loads the real DLL named `dllName` (e.g. L"dinput8.dll") from the system directory and points
// every stub slot at its export. Slots whose export is missing keep their stand-in; when the
// DLL cannot be loaded, or would be this very module (self) again, all keep theirs. Called once,
// at process attach under the loader lock. Returns the real DLL's handle or NULL.
HMODULE ResolveRealDll(HMODULE self, const wchar_t* dllName);

}  // namespace aa::loader
