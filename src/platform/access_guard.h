// Runs code that reads memory which may be unreadable. In the plug-in an access violation or a
// guard-page violation ends the guarded code at once and control returns here; every other
// exception passes on to the caller's own handlers. The native build has no guard and runs the
// code plainly.
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

namespace aa {

// The exception codes the guard takes.
inline constexpr uint32_t kAccessViolationCode = 0xC0000005;
// A PAGE_GUARD page touched: the system clears the page's guard before it raises this, so the
// page reads as its protection without the guard says from then on.
inline constexpr uint32_t kGuardPageViolationCode = 0x80000001;

// What ended guarded code: the exception code and the address whose access faulted.
struct GuardFault {
    uint32_t code = 0;
    uintptr_t address = 0;
};

// Calls body(context). True when body returned, false when an access violation or a guard
// page ended it; then `fault`, where given, tells which and where.
// No C++ exception may leave body: it would unwind through the guard's registration.
bool RunWithAccessGuard(void (*body)(void*), void* context, GuardFault* fault = nullptr);

// Runs `code()` under the guard. A C++ exception thrown inside is caught there, carried past
// the guard and rethrown once the guard is gone. False when a fault the guard takes ended `code`;
// then objects that `code` had on its own stack are abandoned without destruction, so it should
// hold nothing there that needs it, and `fault`, where given, tells which fault and where.
template <class Code>
bool GuardAccessViolations(Code&& code, GuardFault* fault = nullptr)
{
    struct Frame {
        Code& code;
        std::exception_ptr failure;
    } frame{code, nullptr};
    const bool completed = RunWithAccessGuard(
        [](void* context) {
            auto& f = *static_cast<Frame*>(context);
            try {
                f.code();
            } catch (...) {
                f.failure = std::current_exception();
            }
        },
        &frame, fault);
    if (frame.failure) std::rethrow_exception(std::move(frame.failure));
    return completed;
}

}  // namespace aa
