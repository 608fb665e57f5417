// Test support (Windows): a thread of the test process parked on a self-jump (EB FE) in code
// that the test wrote, known to stand there before the test goes on.
#pragma once

#include <windows.h>

#include <cstdint>

namespace aa::test {

class ParkedThread {
public:
    // Starts a thread at `entry`, code the test wrote that reaches the self-jump at `spin` and
    // ends with `ret 4` (a thread procedure's return) once the test opens the jump, and waits
    // (a few seconds at most) until the thread's next instruction is the one at `spin`.
    ParkedThread(const BYTE* entry, const BYTE* spin)
        : thread(CreateThread(nullptr, 0,
                              reinterpret_cast<LPTHREAD_START_ROUTINE>(const_cast<BYTE*>(entry)),
                              nullptr, 0, nullptr))
    {
        for (int wait = 0; thread != nullptr && wait < 5000 && !parked; ++wait) {
            CONTEXT context{};
            context.ContextFlags = CONTEXT_CONTROL;
            SuspendThread(thread);
            parked = GetThreadContext(thread, &context) &&
                     context.Eip == reinterpret_cast<uintptr_t>(spin);
            ResumeThread(thread);
            if (!parked) Sleep(1);
        }
    }
    ~ParkedThread()
    {
        if (thread != nullptr) CloseHandle(thread);
    }
    ParkedThread(const ParkedThread&) = delete;
    ParkedThread& operator=(const ParkedThread&) = delete;

    // True once the thread stood on the self-jump.
    bool Parked() const { return parked; }
    // True when the thread has returned within `milliseconds`.
    bool Returns(DWORD milliseconds) const
    {
        return thread != nullptr && WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    }

private:
    HANDLE thread;
    bool parked = false;
};

}  // namespace aa::test
