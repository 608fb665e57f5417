/*
 * Thin wrappers over system calls that start a thread, give up time and pin a module; they share
 * no state.
 */
#include "platform/threads.h"

#include <windows.h>

namespace aa {

bool StartDetachedThread(ThreadProcedure procedure, void* parameter)
{
    HANDLE thread = CreateThread(nullptr, 0, procedure, parameter, 0, nullptr);
    if (thread == nullptr) {
        return false;
    }
    CloseHandle(thread);  // the thread runs on; only our handle to it goes
    return true;
}

void YieldTimeSlice()
{
    Sleep(0);
}

void PauseMilliseconds(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

void PinModuleContaining(const void* address)
{
    HMODULE module = nullptr;
    // FROM_ADDRESS makes the name parameter an address inside the module, hence the cast. PIN
    // holds the module despite later FreeLibrary calls.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       static_cast<LPCSTR>(address), &module);
}

}  // namespace aa
