// Every write that --install and --uninstall make to the disk or the registry passes here
// first, so that a test can end the checker at any one of them, as a kill or a power cut would:
// with ANYASPECT_TEST_END_AT_WRITE=<n> in its environment, the process ends with status
// kEndedAtWrite right before its n-th write. Without the variable it does nothing. On Windows
// the status is kEndedAtWrite whole; on POSIX a process status has 8 bits, so it ends with
// kEndedAtWrite & 0xFF (kEndedAtWriteStatus8).
#pragma once

namespace aa::check {

inline constexpr unsigned kEndedAtWrite = 0xE17D;
inline constexpr unsigned kEndedAtWriteStatus8 = kEndedAtWrite & 0xFF;

void BeforeWrite();

}  // namespace aa::check
