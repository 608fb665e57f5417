// The host executable as the operating system reports it: the process's main module.
#pragma once

#include <cstdint>

namespace aa {

// Load address of the process's main executable module (GetModuleHandleA with no name).
uint32_t HostImageBase();

}  // namespace aa
