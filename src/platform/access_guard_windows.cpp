// The Windows guard: aa_GuardedCall (access_guard.S) registers a record whose handler is
// aa_AccessGuardHandler below; it catches access violations and guard-page hits, nothing else.
#include <windows.h>

#include "patterns/access_guard.h"

namespace aa {
namespace {

// Registration record built by aa_GuardedCall; field order as in access_guard.S.
struct GuardRecord {
    GuardRecord* next;
    void* handler;
    DWORD resumeEsp;
    DWORD resumeEbp;
    DWORD resumeEip;
};
static_assert(sizeof(GuardRecord) == 20, "layout shared with access_guard.S");

}  // namespace
}  // namespace aa

extern "C" int aa_GuardedCall(void (*body)(void*), void* context);

// Called by the system's exception dispatcher for each exception raised below the record.
// An access violation or a guard-page violation (a PAGE_GUARD page touched; the system has
// already cleared its guard), not during an unwind, resumes aa_GuardedCall at its `resume`
// label with the stack and frame it had; everything else goes on to the next handler untouched.
extern "C" __attribute__((force_align_arg_pointer)) EXCEPTION_DISPOSITION __cdecl
aa_AccessGuardHandler(EXCEPTION_RECORD* exception, void* establisherFrame, CONTEXT* context, void*)
{
    const DWORD code = exception->ExceptionCode;
    if ((code != EXCEPTION_ACCESS_VIOLATION && code != EXCEPTION_GUARD_PAGE) ||
        (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        return ExceptionContinueSearch;
    }
    const auto* record = static_cast<const aa::GuardRecord*>(establisherFrame);
    context->Esp = record->resumeEsp;
    context->Ebp = record->resumeEbp;
    context->Eip = record->resumeEip;
    return ExceptionContinueExecution;
}

namespace aa {

bool RunWithAccessGuard(void (*body)(void*), void* context)
{
    return aa_GuardedCall(body, context) != 0;
}

}  // namespace aa
