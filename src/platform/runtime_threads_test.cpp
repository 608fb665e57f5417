// The kernel32 versions of the C++ runtime's thread calls (runtime_threads.cpp, linked into this
// test as into the plug-in) on real threads that race for them, and exceptions thrown and caught
// on many threads at once, which is how the runtime uses them. Without GoogleTest: its own locks
// are the POSIX thread library's, which this executable must not link.
#include <windows.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

int failures = 0;

void Expect(bool ok, const char* testCase, const char* what, long long expected, long long actual)
{
    if (!ok) {
        ++failures;
        std::printf("FAIL %s: %s: expected %lld, got %lld\n", testCase, what, expected, actual);
    }
}

struct ThreadStart {
    void (*run)(void* body, int index);
    void* body;
    int index;
    HANDLE gate;
};

DWORD WINAPI StartThread(void* parameter)
{
    const ThreadStart& start = *static_cast<const ThreadStart*>(parameter);
    WaitForSingleObject(start.gate, INFINITE);
    start.run(start.body, start.index);
    return 0;
}

// Runs body(i) on `count` new threads that all start at once and waits for every one to end.
template <class Body>
void RunOnThreads(int count, Body body)
{
    const HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<ThreadStart> starts(static_cast<size_t>(count));
    std::vector<HANDLE> threads;
    for (int i = 0; i < count; ++i) {
        ThreadStart& start = starts[static_cast<size_t>(i)];
        start = {[](void* b, int index) { (*static_cast<Body*>(b))(index); }, &body, i, gate};
        threads.push_back(CreateThread(nullptr, 0, StartThread, &start, 0, nullptr));
    }
    SetEvent(gate);
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    for (const HANDLE thread : threads) {
        CloseHandle(thread);
    }
    CloseHandle(gate);
}

// The routine runs once, and every caller returns only after it has finished.
std::atomic<int> onceRuns{0};
std::atomic<bool> onceFinished{false};
void SlowOnceRoutine()
{
    ++onceRuns;
    Sleep(30);
    onceFinished = true;
}

void OnceRunsOnceAndOthersWaitForIt()
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    std::atomic<int> returnedEarly{0};
    RunOnThreads(8, [&](int) {
        Expect(pthread_once(&once, SlowOnceRoutine) == 0, "once", "result", 0, 1);
        if (!onceFinished) {
            ++returnedEarly;
        }
    });
    Expect(onceRuns == 1, "once", "runs of the routine", 1, onceRuns);
    Expect(returnedEarly == 0, "once", "callers back before the routine ended", 0, returnedEarly);
    pthread_once(&once, SlowOnceRoutine);
    Expect(onceRuns == 1, "once", "runs after a later call", 1, onceRuns);
}

// A count raised without atomics under the lock, with the holder giving up its time slice now
// and then so that the others find the mutex held.
void MutexExcludes(const char* testCase, pthread_mutex_t& mutex)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    volatile long count = 0;
    RunOnThreads(kThreads, [&](int) {
        for (int round = 0; round < kRounds; ++round) {
            pthread_mutex_lock(&mutex);
            const long seen = count;
            if (round % 64 == 0) {
                Sleep(0);
            }
            count = seen + 1;
            pthread_mutex_unlock(&mutex);
        }
    });
    Expect(count == kThreads * kRounds, testCase, "count", kThreads * kRounds, count);
}

void MutexesExclude()
{
    static pthread_mutex_t initialised = PTHREAD_MUTEX_INITIALIZER;
    MutexExcludes("mutex from the static initialiser", initialised);
    pthread_mutex_t made;
    pthread_mutex_init(&made, nullptr);
    MutexExcludes("mutex from pthread_mutex_init", made);
    pthread_mutex_destroy(&made);

    // This executable's calls are the kernel32 versions: the POSIX thread library's mutex word
    // holds a pointer to its lock while held, these hold 1.
    pthread_mutex_t probe = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&probe);
    Expect(probe == 1, "mutex word while held", "value", 1, probe);
    pthread_mutex_unlock(&probe);
}

// Each thread's value stays its own; when a thread ends the destructor gets the value it still
// holds, once. A destructor that sets a value again is called again for it.
constexpr int kKeyThreads = 6;
pthread_key_t recordedKey = 0;
pthread_key_t resettingKey = 0;
int slots[kKeyThreads];
std::atomic<int> destroyedWith[kKeyThreads];
std::atomic<int> resettingCalls{0};
void RecordDestruction(void* value)
{
    ++destroyedWith[static_cast<int*>(value) - slots];
}
void SetAgainOnce(void* value)
{
    if (++resettingCalls % 2 == 1) {
        pthread_setspecific(resettingKey, value);
    }
}

void KeysHoldOneValuePerThread()
{
    Expect(pthread_key_create(&recordedKey, RecordDestruction) == 0, "keys", "create", 0, 1);
    Expect(pthread_key_create(&resettingKey, SetAgainOnce) == 0, "keys", "create", 0, 1);
    std::atomic<int> set{0};
    std::atomic<int> wrongValue{0};
    std::atomic<int> lostError{0};
    RunOnThreads(kKeyThreads, [&](int i) {
        pthread_setspecific(recordedKey, &slots[i]);
        pthread_setspecific(resettingKey, &slots[i]);
        ++set;
        while (set < kKeyThreads) {
            Sleep(1);
        }
        SetLastError(1234);
        if (pthread_getspecific(recordedKey) != &slots[i]) {
            ++wrongValue;
        }
        if (GetLastError() != 1234) {
            ++lostError;
        }
    });
    Expect(wrongValue == 0, "keys", "threads that read another's value", 0, wrongValue);
    Expect(lostError == 0, "keys", "reads that changed the last error", 0, lostError);
    for (int i = 0; i < kKeyThreads; ++i) {
        Expect(destroyedWith[i] == 1, "keys", "destructor calls with one thread's value", 1,
               destroyedWith[i]);
    }
    Expect(resettingCalls == 2 * kKeyThreads, "keys", "calls of the destructor that sets again",
           2 * kKeyThreads, resettingCalls);
    Expect(pthread_getspecific(recordedKey) == nullptr, "keys", "main thread's value is null", 1,
           0);
}

// Exceptions thrown and caught on many threads at once, the first throws racing: the unwinder's
// one-time set-up and frame table lock, and each thread's own exception globals.
[[gnu::noinline]] void Raise(int value)
{
    throw value;
}
[[gnu::noinline]] int CatchRaised(int value)
{
    try {
        Raise(value);
    } catch (int caught) {
        return caught;
    }
    return -1;
}

void ExceptionsOnManyThreads()
{
    constexpr int kThreads = 8;
    constexpr int kThrows = 2000;
    std::atomic<int> wrong{0};
    std::atomic<int> caught{0};
    RunOnThreads(kThreads, [&](int thread) {
        for (int i = 0; i < kThrows; ++i) {
            const int value = thread * kThrows + i;
            if (CatchRaised(value) == value) {
                ++caught;
            } else {
                ++wrong;
            }
            if (std::uncaught_exceptions() != 0) {
                ++wrong;
            }
        }
    });
    Expect(caught == kThreads * kThrows, "exceptions", "caught with the thrown value",
           kThreads * kThrows, caught);
    Expect(wrong == 0, "exceptions", "caught with another value", 0, wrong);
}

}  // namespace

int main()
{
    OnceRunsOnceAndOthersWaitForIt();
    MutexesExclude();
    KeysHoldOneValuePerThread();
    ExceptionsOnManyThreads();
    std::printf(failures == 0 ? "all passed\n" : "%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
