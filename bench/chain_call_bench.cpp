// The cost of a chained call: run from a folder that holds the loader as dinput8.dll and the
// chain tests' wrapper as dinput8.next.dll (scripts/bench.sh lays it out). DllRegisterServer
// (the wrapper's touches nothing) through the program's import (the loader's stub, its chain
// entry, the caller's rule, the wrapper's export, the return through the loader) against the
// wrapper's own export called directly, from one thread and from 8 at once; nanoseconds per
// call, each figure over batches of 1000 calls so that the clock's own cost drops out.
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include <windows.h>

#include "call_timing.h"
#include "chain_imports.h"

namespace {

using Register = HRESULT(WINAPI*)();

constexpr int kBatch = 1000;

HRESULT WINAPI Chained()
{
    return real_DllRegisterServer();
}

HRESULT Batch(Register call)
{
    HRESULT sum = 0;
    for (int i = 0; i < kBatch; ++i) {
        sum += call();
    }
    return sum;
}

double NanosecondsPerCall(Register call)
{
    return aa::bench::TimeCalls([call] { return Batch(call); }).Median() * 1e9 / kBatch;
}

// Every thread times its own batches; the median of the threads' medians.
double NanosecondsPerCallFromThreads(Register call, int threads)
{
    std::vector<double> figures(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] { figures[t] = NanosecondsPerCall(call); });
    }
    for (std::thread& t : running) {
        t.join();
    }
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

}  // namespace

int main()
{
    HMODULE next = GetModuleHandleW(L"dinput8.next.dll");
    const auto direct = next != nullptr ? reinterpret_cast<Register>(reinterpret_cast<void*>(
                                              GetProcAddress(next, "DllRegisterServer")))
                                        : nullptr;
    if (direct == nullptr || Chained() != CHAIN_WRAPPER_REGISTER_HR) {
        std::fprintf(stderr, "chain_call_bench: no wrapper chained as dinput8.next.dll\n");
        return 1;
    }
    for (const int threads : {1, 8}) {
        const double chained = NanosecondsPerCallFromThreads(Chained, threads);
        const double plain = NanosecondsPerCallFromThreads(direct, threads);
        std::printf(
            "%d thread(s): chained call %.1f ns, the wrapper's export directly %.1f ns, "
            "the chain's cost %.1f ns\n",
            threads, chained, plain, chained - plain);
    }
    return 0;
}
