#include "platform/thread_hold.h"

#include <windows.h>
#include <tlhelp32.h>

namespace aa {
namespace {

// Opens every other thread that a snapshot lists; false when one is left out. A thread whose
// identifier names no thread any more has ended and is passed over.
bool OpenOtherThreads(HANDLE (&threads)[kMaxHeldThreads], uint32_t& count)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    bool complete = true;
    for (BOOL more = Thread32First(snapshot, &entry); more && complete;
         more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) {
            continue;
        }
        HANDLE thread = count == kMaxHeldThreads
                            ? nullptr
                            : OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | SYNCHRONIZE,
                                         FALSE, entry.th32ThreadID);
        if (thread != nullptr) {
            threads[count++] = thread;
        } else {
            complete = count < kMaxHeldThreads && GetLastError() == ERROR_INVALID_PARAMETER;
        }
    }
    CloseHandle(snapshot);
    return complete;
}

// Suspends the threads in turn and reads where each one stands (which also waits until it has
// stopped); true when all are held and none stands inside (start, start + byteCount). A thread
// that has ended is passed over. `reached` tells how many threads were tried: those are resumed.
bool SuspendOutside(const HANDLE (&threads)[kMaxHeldThreads], uint32_t count, uint32_t& reached,
                    uintptr_t start, uint32_t byteCount)
{
    for (; reached < count; ++reached) {
        HANDLE thread = threads[reached];
        if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
            if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) {
                return false;  // runs on unheld; not to be resumed
            }
            continue;  // ended: resuming it later does nothing
        }
        CONTEXT context;
        context.ContextFlags = CONTEXT_CONTROL;
        if (!GetThreadContext(thread, &context) ||
            (context.Eip > start && context.Eip - start < byteCount)) {
            ++reached;
            return false;
        }
    }
    return true;
}

}  // namespace

bool RunWithOtherThreadsHeld(uintptr_t start, uint32_t byteCount, void (*write)(void*),
                             void* context)
{
    HANDLE threads[kMaxHeldThreads];
    uint32_t count = 0;
    uint32_t reached = 0;
    const bool held = OpenOtherThreads(threads, count) &&
                      SuspendOutside(threads, count, reached, start, byteCount);
    if (held) {
        write(context);
        FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<const void*>(start), byteCount);
    }
    for (uint32_t i = 0; i < reached; ++i) {
        ResumeThread(threads[i]);
    }
    for (uint32_t i = 0; i < count; ++i) {
        CloseHandle(threads[i]);
    }
    return held;
}

}  // namespace aa
