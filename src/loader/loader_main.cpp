// The plug-in loader's entry point. At process attach: the real system DLL of this build's name
// is loaded and the export stubs pointed at it; a next DLL beside the loader, when there is one
// to chain to, is loaded and takes the exports it has; then, when the process's executable imports
// this name itself (the game, not a launcher or a settings tool beside it that loads the DLL
// some other way), the plug-ins are loaded, all before the executable's entry point runs.
#include <windows.h>

#include "loader/import_names.h"
#include "loader/loader_marker.h"
#include "loader/next_chain.h"
#include "pe/pe_image.h"
#include "loader/plugin_loader.h"
#include "loader/real_dll.h"
#include "text/ascii_case.h"

#ifndef ANYASPECT_PROXY_NAME
#error "ANYASPECT_PROXY_NAME: the DLL name of this build, e.g. \"dinput8.dll\""
#endif

namespace {

#define AA_WIDEN2(text) L##text
#define AA_WIDEN(text) AA_WIDEN2(text)

// What the install checker and a chaining loader look for to tell this loader from others.
__attribute__((used)) const char* const kMarkerInFile = aa::loader::kLoaderMarker;

// True when the process's main executable names this build's DLL in its own import directory.
bool IsTheGame()
{
    const auto* image = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
    if (image == nullptr) {
        return false;
    }
    // The header's first page is mapped readable; the rest of the image as SizeOfImage says.
    aa::pe::NtHeaders headers;
    if (aa::pe::ReadNtHeaders({image, aa::pe::kMappedHeaderSize}, headers) !=
        aa::pe::HeaderStatus::Ok) {
        return false;
    }
    return aa::loader::ImportsDllDirectly(image, headers.sizeOfImage, ANYASPECT_PROXY_NAME);
}

// True when this module was loaded under a file name other than this build's: its exports
// are another DLL's then, and a game that imports that DLL by ordinal would call them with the
// other DLL's arguments. False when the name cannot be had whole.
bool LoadedUnderAnotherName(HINSTANCE instance)
{
    wchar_t path[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2) {
        return false;
    }
    DWORD start = length;
    while (start > 0 && path[start - 1] != L'\\' && path[start - 1] != L'/') {
        --start;
    }
    const wchar_t* name = path + start;
    const wchar_t* own = AA_WIDEN(ANYASPECT_PROXY_NAME);
    DWORD ownLength = 0;
    while (own[ownLength] != 0) {
        ++ownLength;
    }
    return length - start != ownLength || !aa::EqualIgnoringAsciiCase(name, own, ownLength);
}

}  // namespace

// `reserved` is non-null at process attach for a load the system makes for an import (the
// game's own), null for LoadLibrary. Only the former can be the game: an executable that
// imports this name is always served by a static load, made before any of its code has run,
// so its header is still as the file has it. A load at run time may come after a protector has
// scrambled or unmapped that header, which is then never read.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        aa::loader::UnchainAtUnload();  // unloaded by FreeLibrary, the process goes on
    }
    if (reason != DLL_PROCESS_ATTACH) {
        return TRUE;
    }
    // A renamed build that a module imports refuses to load: the game then stops at its start
    // with the system's message, instead of crashing at its first call into functions that are
    // not what it asked for (by ordinal, another DLL's ordinals are ours).
    if (reserved != nullptr && LoadedUnderAnotherName(instance)) {
        return FALSE;
    }
    DisableThreadLibraryCalls(instance);
    aa::loader::ResolveRealDll(instance, AA_WIDEN(ANYASPECT_PROXY_NAME));
    aa::loader::ChainToNextDll(instance);
    if (reserved != nullptr && IsTheGame()) {
        aa::loader::LoadPlugins();
    }
    return TRUE;
}
