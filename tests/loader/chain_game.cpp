// A game that imports dinput8.dll (chain_dinput8.def) beside the loader and a test wrapper
// as dinput8.next.dll (chain_next.c, or the proxy-plus-core chain_proxy.c and chain_core.dll),
// and calls it in the ways that the caller's rule of a chain must hold for. Each case prints
// what its calls gave and what the wrapper counted meanwhile (deltas), then done=1:
//   plain_*     one call of DirectInput8Create (version 0x0100)
//   callback_*  inside the wrapper's DirectInput8Create, the game's callback calls
//               DllGetClassObject and DirectInput8Create
//   jump_*      a callback leaves DirectInput8Create by longjmp; then DirectInput8Create from
//               the same frame and from the frame above, and DllGetClassObject
//   seh_*       a callback faults inside DirectInput8Create and the game's structured
//               exception handler (the access guard) takes it; then the same calls
//   tail_*      DllCanUnloadNow, which the wrapper forwards with a tail jump, against the
//               system DLL's own answer
//   own_*       the wrapper's own thread calls both through its import
//   helper_*    the wrapper's helper DLL calls DllGetClassObject back inside DirectInput8Create
//   name_*      what the wrapper's own name gives it: 1 for the loader beside the game
//   threads_*   8 threads make 20000 calls each
// Windows only.
#include <csetjmp>
#include <cstdio>
#include <cwchar>

#include <windows.h>

#include "chain_imports.h"
#include "platform/access_guard.h"

namespace {

struct Wrapper {
    void (*setCallback)(chain_callback, void*);
    void (*useHelper)(int);
    void (*forgetRunning)();
    void (*counts)(chain_counts*);
    void (*ownThread)(HRESULT*, HRESULT*);
    void (*ownName)(int*, int*);
};
Wrapper wrapper;

template <class F>
bool Find(HMODULE module, const char* name, F& function)
{
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

chain_counts Counts()
{
    chain_counts c{};
    wrapper.counts(&c);
    return c;
}

void PrintHr(const char* key, HRESULT hr)
{
    std::printf("%s=0x%08lX\n", key, static_cast<unsigned long>(hr));
}

void PrintDeltas(const char* prefix, const chain_counts& before)
{
    const chain_counts after = Counts();
    std::printf("%s_creates=%ld\n%s_classes=%ld\n%s_unloads=%ld\n%s_class_in_create=%ld\n", prefix,
                after.create_calls - before.create_calls, prefix,
                after.class_calls - before.class_calls, prefix,
                after.unload_calls - before.unload_calls, prefix,
                after.class_in_create - before.class_in_create);
    std::fflush(stdout);
}

HRESULT Create()
{
    void* object = nullptr;
    return real_DirectInput8Create(GetModuleHandleW(nullptr), 0x0100, &chain_iid_input8a, &object,
                                   nullptr);
}

HRESULT GetClass()
{
    void* object = nullptr;
    return real_DllGetClassObject(&chain_no_class, &chain_iid_input8a, &object);
}

struct CallbackResults {
    HRESULT classHr = E_FAIL;
    HRESULT sameHr = E_FAIL;
};

void CallsBack(void* context)
{
    auto* results = static_cast<CallbackResults*>(context);
    results->classHr = GetClass();
    results->sameHr = Create();
}

void Plain()
{
    const chain_counts before = Counts();
    PrintHr("plain_hr", Create());
    PrintDeltas("plain", before);
}

void Callback()
{
    const chain_counts before = Counts();
    CallbackResults results;
    wrapper.setCallback(CallsBack, &results);
    PrintHr("callback_hr", Create());
    wrapper.setCallback(nullptr, nullptr);
    PrintHr("callback_class_hr", results.classHr);
    PrintHr("callback_same_hr", results.sameHr);
    PrintDeltas("callback", before);
}

std::jmp_buf jump;

void JumpsOut(void*)
{
    std::longjmp(jump, 1);
}

// Leaves a call by longjmp, then calls again from this same frame; returns what that gave.
__attribute__((noinline)) HRESULT LeftByLongjmp()
{
    wrapper.setCallback(JumpsOut, nullptr);
    if (setjmp(jump) == 0) {
        Create();
        return E_UNEXPECTED;  // the callback never returns
    }
    wrapper.setCallback(nullptr, nullptr);
    wrapper.forgetRunning();
    return Create();
}

void Jump()
{
    const chain_counts before = Counts();
    PrintHr("jump_same_frame_hr", LeftByLongjmp());
    PrintHr("jump_frame_above_hr", Create());
    PrintHr("jump_class_hr", GetClass());
    PrintDeltas("jump", before);
}

int* volatile unmapped = reinterpret_cast<int*>(uintptr_t{16});  // no page is mapped there

void Faults(void*)
{
    *unmapped = 1;
}

void Seh()
{
    const chain_counts before = Counts();
    wrapper.setCallback(Faults, nullptr);
    aa::GuardFault fault;
    const bool returned = aa::RunWithAccessGuard([](void*) { Create(); }, nullptr, &fault);
    wrapper.setCallback(nullptr, nullptr);
    wrapper.forgetRunning();
    std::printf("seh_taken=%d\nseh_code=0x%08lX\n", returned ? 0 : 1,
                static_cast<unsigned long>(fault.code));
    PrintHr("seh_after_hr", Create());
    PrintHr("seh_class_hr", GetClass());
    PrintDeltas("seh", before);
}

void Tail()
{
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH - 16);
    std::wcscpy(path + length, L"\\dinput8.dll");
    HMODULE system = LoadLibraryW(path);
    HRESULT (*systemUnload)() = nullptr;
    const HRESULT systemHr = system != nullptr && Find(system, "DllCanUnloadNow", systemUnload)
                                 ? systemUnload()
                                 : E_FAIL;
    const chain_counts before = Counts();
    PrintHr("tail_hr", real_DllCanUnloadNow());
    PrintHr("tail_system_hr", systemHr);
    PrintDeltas("tail", before);
}

void OwnThread()
{
    const chain_counts before = Counts();
    HRESULT createHr = E_FAIL, classHr = E_FAIL;
    wrapper.ownThread(&createHr, &classHr);
    PrintHr("own_create_hr", createHr);
    PrintHr("own_class_hr", classHr);
    PrintDeltas("own", before);
}

void Helper()
{
    const chain_counts before = Counts();
    wrapper.useHelper(1);
    PrintHr("helper_create_hr", Create());
    wrapper.useHelper(0);
    PrintHr("helper_hr", Counts().helper_hr);
    PrintDeltas("helper", before);
}

void OwnName()
{
    int loaded = 0, imported = 0;
    wrapper.ownName(&loaded, &imported);
    std::printf("name_loaded_is_loader=%d\nname_import_is_loader=%d\n", loaded, imported);
}

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 20000;

DWORD WINAPI CallMany(void* wrong)
{
    for (int i = 0; i < kCallsPerThread; ++i) {
        if (Create() != CHAIN_SYSTEM_CREATE_HR) {
            InterlockedIncrement(static_cast<LONG*>(wrong));
        }
    }
    return 0;
}

void Threads()
{
    const chain_counts before = Counts();
    LONG wrong = 0;
    HANDLE threads[kThreads];
    for (HANDLE& t : threads) {
        t = CreateThread(nullptr, 0, CallMany, &wrong, 0, nullptr);
    }
    WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
    for (HANDLE t : threads) {
        CloseHandle(t);
    }
    std::printf("threads_wrong_results=%ld\n", wrong);
    PrintDeltas("threads", before);
}

}  // namespace

int main()
{
    HMODULE next = GetModuleHandleW(L"dinput8.next.dll");
    if (next == nullptr || !Find(next, "chain_next_set_callback", wrapper.setCallback) ||
        !Find(next, "chain_next_use_helper", wrapper.useHelper) ||
        !Find(next, "chain_next_forget_running", wrapper.forgetRunning) ||
        !Find(next, "chain_next_counts", wrapper.counts) ||
        !Find(next, "chain_next_call_on_own_thread", wrapper.ownThread) ||
        !Find(next, "chain_next_own_name", wrapper.ownName)) {
        std::printf("wrapper=missing\n");
        return 3;
    }
    std::printf("wrapper=loaded\n");
    std::fflush(stdout);
    Plain();
    Callback();
    Jump();
    Seh();
    Tail();
    OwnThread();
    Helper();
    OwnName();
    Threads();
    std::printf("wrapper_real_wrong=%ld\ndone=1\n", Counts().create_real_wrong);
    return 0;
}
