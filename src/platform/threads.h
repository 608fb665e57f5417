// The few thread and module services the start-up needs from the operating system.
#pragma once

#include <cstdint>

namespace aa {

// A thread procedure with the operating system's signature and calling convention.
using ThreadProcedure = unsigned long(__stdcall*)(void* parameter);

// Starts `procedure(parameter)` on a new thread that runs at once, with the default stack size.
// Nothing is retained: the thread is never waited for. False when the thread could not be made.
bool StartDetachedThread(ThreadProcedure procedure, void* parameter);

// Gives up the rest of this thread's time slice (Sleep(0)).
void YieldTimeSlice();

// Sleeps for about `milliseconds` (Sleep); the system may round it up to its timer tick.
void PauseMilliseconds(uint32_t milliseconds);

// Keeps the module that holds `address` loaded for the life of the process.
void PinModuleContaining(const void* address);

}  // namespace aa
