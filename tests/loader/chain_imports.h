/* dinput8.dll's exports as the chain tests import them (chain_dinput8.def), and what the test
   wrappers answer, by which a caller tells where its call went. Windows only, C. */
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

__declspec(dllimport) HRESULT WINAPI
    real_DirectInput8Create(HINSTANCE instance, DWORD version, const void* iid, void** out,
                            void* outer);
__declspec(dllimport) HRESULT WINAPI real_DllCanUnloadNow(void);
__declspec(dllimport) HRESULT WINAPI real_DllRegisterServer(void);
__declspec(dllimport) HRESULT WINAPI
    real_DllGetClassObject(const void* clsid, const void* iid, void** out);

/* The system DLL's answers to the calls the tests make: DirectInput8Create for version
   0x0100 (DIERR_OLDDIRECTINPUT) and DllGetClassObject for a class it lacks. */
#define CHAIN_SYSTEM_CREATE_HR ((HRESULT)0x80070481)
#define CHAIN_SYSTEM_CLASS_HR ((HRESULT)0x80040111)
/* The test wrapper's DllGetClassObject answers this success code, its DllRegisterServer this
   one. */
#define CHAIN_WRAPPER_CLASS_HR ((HRESULT)0x000C0FFE)
#define CHAIN_WRAPPER_REGISTER_HR ((HRESULT)0x000C0FFD)

/* What the test wrapper counted (chain_next_counts). */
struct chain_counts {
    LONG create_calls;      /* of its DirectInput8Create */
    LONG class_calls;       /* of its DllGetClassObject */
    LONG unload_calls;      /* of its DllCanUnloadNow (a tail jump to the real one) */
    LONG class_in_create;   /* DllGetClassObject calls made while its DirectInput8Create ran */
    LONG create_real_wrong; /* its calls of the real DirectInput8Create that did not reach the
                               system DLL */
    HRESULT helper_hr;      /* what its helper DLL's call back gave, 0 before any */
};

typedef void (*chain_callback)(void* context);

/* IID_IDirectInput8A, which the tests' DirectInput8Create calls ask for, and a class that no
   DLL has, which their DllGetClassObject calls ask for. */
static const GUID chain_iid_input8a = {
    0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
static const GUID chain_no_class = {
    0x6C1D9A7E, 0x0B5F, 0x4E8B, {0x9D, 0x21, 0x3A, 0x5C, 0x11, 0x7E, 0x42, 0x90}};

#ifdef __cplusplus
}
#endif
