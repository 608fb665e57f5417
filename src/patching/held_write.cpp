#include "patching/held_write.h"

#include "platform/access_guard.h"
#include "platform/page_protection.h"
#include "platform/thread_hold.h"
#include "platform/threads.h"

namespace aa {
namespace {

// A thread found inside the bytes is usually passing through: a few short waits let it leave.
constexpr int kAttempts = 8;
constexpr uint32_t kPauseMilliseconds = 1;

struct HeldCopy {
    uintptr_t address;
    const uint8_t* bytes;
    uint32_t byteCount;
    bool written;
};

void Store(void* context)
{
    const auto& copy = *static_cast<const HeldCopy*>(context);
    for (uint32_t i = 0; i < copy.byteCount; ++i) {
        reinterpret_cast<volatile uint8_t*>(copy.address)[i] = copy.bytes[i];
    }
}

// Runs with the other threads held: none of them can change the protection now, so what the
// query reports holds for the stores, which the guard covers all the same.
void StoreIfWritable(void* context)
{
    auto& copy = *static_cast<HeldCopy*>(context);
    copy.written =
        IsWritableAsItStands(copy.address, copy.byteCount) && RunWithAccessGuard(&Store, context);
}

}  // namespace

bool WriteWithOtherThreadsHeld(uintptr_t address, const void* bytes, uint32_t byteCount)
{
    HeldCopy copy{address, static_cast<const uint8_t*>(bytes), byteCount, false};
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt != 0) {
            PauseMilliseconds(kPauseMilliseconds);
        }
        if (RunWithOtherThreadsHeld(address, byteCount, &StoreIfWritable, &copy)) {
            return copy.written;
        }
    }
    return false;
}

}  // namespace aa
