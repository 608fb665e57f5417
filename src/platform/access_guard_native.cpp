#include "platform/access_guard.h"

namespace aa {

// The native build reads buffers it owns: there is nothing to guard against.
bool RunWithAccessGuard(void (*body)(void*), void* context, GuardFault*)
{
    body(context);
    return true;
}

}  // namespace aa
