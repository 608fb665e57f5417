// The few POSIX thread calls that the C++ runtime's exception support makes in the plug-in (the
// unwinder's one-time set-up and its frame table's lock, the exception objects' emergency pool,
// the emulated thread-local storage of the exception globals), written on kernel32. Defined
// here, in an object linked into the plug-in itself, the POSIX thread library (about 32 KB,
// most of it thread creation, condition variables and read-write locks) stays out of the link.
//
// - A once flag is 0 (not run), 1 (running) or 2 (done).
// - A mutex is one word: 1 while held; any other value, the static initialiser's -1 included,
//   is free. It is a lock with a yielding wait: the runtime holds its locks for a table lookup
//   or an allocation at most, and only while an exception is thrown.
// - A key is a TLS index. The destructors of keys that have one run when a thread ends (a TLS
//   callback), for each value still set, as POSIX asks.
#include <windows.h>

#include <pthread.h>

#include <cerrno>

namespace {

constexpr long kOnceRunning = 1;
constexpr long kOnceDone = 2;
constexpr pthread_mutex_t kMutexHeld = 1;
constexpr pthread_mutex_t kMutexFree = 0;

// The wait of a thread that finds a once routine running or a mutex held: the time slice goes
// to the holder, and after a few tries the thread sleeps, so that a holder of lower priority
// runs too.
void WaitTurn(unsigned& tries)
{
    Sleep(++tries < 16 ? 0 : 1);
}

// The keys that have a destructor; the runtime makes one (the emulated thread-local storage's).
constexpr unsigned kMostDestructorKeys = 4;
struct DestructorKey {
    DWORD index;
    void (*destructor)(void*);  // set last: a key's entry is complete once this is not null
};
DestructorKey destructorKeys[kMostDestructorKeys];
unsigned destructorKeysTaken = 0;

// Runs the destructor of every value this thread still holds. A destructor may set values
// again; the passes end when none is left, or after the number of passes POSIX allows.
void RunKeyDestructors()
{
    for (int pass = 0; pass < PTHREAD_DESTRUCTOR_ITERATIONS; ++pass) {
        bool ranAny = false;
        for (const DestructorKey& key : destructorKeys) {
            void (*const destructor)(void*) = __atomic_load_n(&key.destructor, __ATOMIC_ACQUIRE);
            if (destructor == nullptr) {
                continue;
            }
            void* const value = TlsGetValue(key.index);
            if (value != nullptr) {
                TlsSetValue(key.index, nullptr);
                destructor(value);
                ranAny = true;
            }
        }
        if (!ranAny) {
            return;
        }
    }
}

void NTAPI OnThreadNotification(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_DETACH) {
        const DWORD lastError = GetLastError();
        RunKeyDestructors();
        SetLastError(lastError);
    }
}

}  // namespace

// Called by the system for every thread of the process as it ends. The reference to the TLS
// directory keeps it in the image.
extern "C" const IMAGE_TLS_DIRECTORY _tls_used;
extern "C" {
[[gnu::section(".CRT$XLF"), gnu::used]] const PIMAGE_TLS_CALLBACK aa_thread_end_callback =
    &OnThreadNotification;
[[gnu::used]] const void* const aa_tls_directory_reference = &_tls_used;
}

extern "C" {

int pthread_once(pthread_once_t* once, void (*routine)(void))
{
    if (__atomic_load_n(once, __ATOMIC_ACQUIRE) == kOnceDone) {
        return 0;
    }
    long expected = 0;
    if (__atomic_compare_exchange_n(once, &expected, kOnceRunning, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_ACQUIRE)) {
        routine();
        __atomic_store_n(once, kOnceDone, __ATOMIC_RELEASE);
        return 0;
    }
    for (unsigned tries = 0; __atomic_load_n(once, __ATOMIC_ACQUIRE) != kOnceDone;) {
        WaitTurn(tries);
    }
    return 0;
}

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t*)
{
    __atomic_store_n(mutex, kMutexFree, __ATOMIC_RELEASE);
    return 0;
}

int pthread_mutex_destroy(pthread_mutex_t*)
{
    return 0;  // a mutex holds nothing but its word
}

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    for (unsigned tries = 0;; WaitTurn(tries)) {
        pthread_mutex_t state = __atomic_load_n(mutex, __ATOMIC_RELAXED);
        if (state != kMutexHeld &&
            __atomic_compare_exchange_n(mutex, &state, kMutexHeld, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED)) {
            return 0;
        }
    }
}

int pthread_mutex_unlock(pthread_mutex_t* mutex)
{
    __atomic_store_n(mutex, kMutexFree, __ATOMIC_RELEASE);
    return 0;
}

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*))
{
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) {
        return EAGAIN;
    }
    if (destructor != nullptr) {
        const unsigned slot = __atomic_fetch_add(&destructorKeysTaken, 1u, __ATOMIC_RELAXED);
        if (slot >= kMostDestructorKeys) {
            TlsFree(index);
            return EAGAIN;
        }
        destructorKeys[slot].index = index;
        __atomic_store_n(&destructorKeys[slot].destructor, destructor, __ATOMIC_RELEASE);
    }
    *key = index;
    return 0;
}

// TlsGetValue clears the thread's last error; the caller's error stays as it was.
void* pthread_getspecific(pthread_key_t key)
{
    const DWORD lastError = GetLastError();
    void* const value = TlsGetValue(key);
    SetLastError(lastError);
    return value;
}

int pthread_setspecific(pthread_key_t key, const void* value)
{
    return TlsSetValue(key, const_cast<void*>(value)) ? 0 : ENOMEM;
}

int sched_yield(void)
{
    Sleep(0);
    return 0;
}

}  // extern "C"
