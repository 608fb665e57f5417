// The Windows guard: aa_GuardedCall (access_guard.S) registers a record whose handler is
// aa_AccessGuardHandler below; it catches access violations and guard-page hits, nothing else.
#include <windows.h>

#include <cstddef>

#include "platform/access_guard.h"
#include "platform/access_guard_layout.h"

namespace aa {
namespace {

// Registration record built by aa_GuardedCall; field order as in access_guard.S.
struct GuardRecord {
    GuardRecord* next;
    void* handler;
    DWORD resumeEsp;
    DWORD resumeEbp;
    DWORD resumeEip;
    GuardFault* fault;
};
static_assert(EXCEPTION_ACCESS_VIOLATION == kAccessViolationCode &&
                  EXCEPTION_GUARD_PAGE == kGuardPageViolationCode,
              "the codes the guard reports");
static_assert(offsetof(GuardRecord, next) == AA_GUARD_RECORD_NEXT &&
                  offsetof(GuardRecord, handler) == AA_GUARD_RECORD_HANDLER &&
                  offsetof(GuardRecord, resumeEsp) == AA_GUARD_RECORD_RESUME_ESP &&
                  offsetof(GuardRecord, resumeEbp) == AA_GUARD_RECORD_RESUME_EBP &&
                  offsetof(GuardRecord, resumeEip) == AA_GUARD_RECORD_RESUME_EIP &&
                  offsetof(GuardRecord, fault) == AA_GUARD_RECORD_FAULT &&
                  sizeof(GuardRecord) == AA_GUARD_RECORD_SIZE,
              "layout shared with access_guard.S");

}  // namespace
}  // namespace aa

extern "C" int aa_GuardedCall(void (*body)(void*), void* context, aa::GuardFault* fault);

// Called by the system's exception dispatcher for each exception raised below the record.
// An access violation or a guard-page violation (a PAGE_GUARD page touched; the system has
// already cleared its guard), not during an unwind, resumes aa_GuardedCall at its `resume`
// label with the stack and frame it had, after writing the code and the address accessed
// (the second parameter both exceptions carry) to the record's GuardFault, where there is one;
// everything else goes on to the next handler untouched.
extern "C" __attribute__((force_align_arg_pointer))
EXCEPTION_DISPOSITION __cdecl aa_AccessGuardHandler(EXCEPTION_RECORD* exception,
                                                    void* establisherFrame, CONTEXT* context, void*)
{
    const DWORD code = exception->ExceptionCode;
    if ((code != EXCEPTION_ACCESS_VIOLATION && code != EXCEPTION_GUARD_PAGE) ||
        (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        return ExceptionContinueSearch;
    }
    const auto* record = static_cast<const aa::GuardRecord*>(establisherFrame);
    if (record->fault != nullptr) {
        record->fault->code = code;
        record->fault->address =
            exception->NumberParameters >= 2 ? exception->ExceptionInformation[1] : 0;
    }
    context->Esp = record->resumeEsp;
    context->Ebp = record->resumeEbp;
    context->Eip = record->resumeEip;
    return ExceptionContinueExecution;
}

namespace aa {

bool RunWithAccessGuard(void (*body)(void*), void* context, GuardFault* fault)
{
    return aa_GuardedCall(body, context, fault) != 0;
}

}  // namespace aa
