// Page protection of the current process's own memory: the one system call through which
// host code is made writable for a single access and then put back.
#pragma once

#include <cstdint>

namespace aa {

// PAGE_EXECUTE_READWRITE: what a lifted range is given for the length of one access.
constexpr uint32_t kPageExecuteReadWrite = 0x40;

// VirtualProtect over [address, address + byteCount): sets newProtection and stores the
// protection the range had before (that of its first page) in previousProtection. Callers
// that restore what they lifted pass a range inside one page.
// True when the system reports success; nothing else is reported.
bool ChangePageProtection(uintptr_t address, uint32_t byteCount, uint32_t newProtection,
                          uint32_t& previousProtection);

// True when every page of [address, address + byteCount) is committed and writable as it
// stands (no guard page): a store there cannot fault unless someone changes it meanwhile.
bool IsWritableAsItStands(uintptr_t address, uint32_t byteCount);

}  // namespace aa
