// Test support for the patching tests: a data write into test pages as the host's own code
// would make it, under the scan's access guard, to see whether a page takes writes after a
// patch restored its protection.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/access_guard.h"
#include "support/test_pages.h"

namespace aa::test {

// Stores `value` at `offset` of the pages: false when the store faulted (the page does not
// take writes) or did not stick.
inline bool DataWriteTakes(const TestPages& pages, uint32_t offset, BYTE value)
{
    volatile BYTE* at = pages.at(offset);
    return GuardAccessViolations([=] { *at = value; }) && *at == value;
}

}  // namespace aa::test
