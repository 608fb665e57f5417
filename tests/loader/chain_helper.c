/* The helper DLL of the chain tests' wrapper (a driver or helper that a wrapper loads, as an
   MCI driver is loaded by winmm): it imports dinput8.dll itself and calls DllGetClassObject
   back while the wrapper's DirectInput8Create runs. Windows only, C. */
#include <windows.h>

#include "chain_imports.h"

__declspec(dllexport) HRESULT chain_helper_call_back(void)
{
    void* object = NULL;
    return real_DllGetClassObject(&chain_no_class, &chain_iid_input8a, &object);
}
