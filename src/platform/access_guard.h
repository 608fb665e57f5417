// Runs code that reads memory which may be unreadable. In the plug-in an access violation or a
// guard-page violation ends the guarded code at once and control returns here; every other
// exception passes on to the caller's own handlers. The native build has no guard and runs the
// code plainly.
#pragma once

#include <exception>
#include <utility>

namespace aa {

// Calls body(context). True when body returned, false when an access violation or a guard
// page ended it.
// No C++ exception may leave body: it would unwind through the guard's registration.
bool RunWithAccessGuard(void (*body)(void*), void* context);

// Runs `code()` under the guard. A C++ exception thrown inside is caught there, carried past
// the guard and rethrown once the guard is gone. False when a fault the guard takes ended `code`;
// then objects that `code` had on its own stack are abandoned without destruction, so it should
// hold nothing there that needs it.
template <class Code>
bool GuardAccessViolations(Code&& code)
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
        &frame);
    if (frame.failure) std::rethrow_exception(std::move(frame.failure));
    return completed;
}

}  // namespace aa
