// Which vector path the pattern scan's filter takes: 32-byte AVX2 compares where the processor
// has AVX2 and the system keeps its YMM registers, else 16-byte SSE2 ones. Both paths find the
// same matches. The player's way back to SSE2 is the environment variable ANYASPECT_SCAN=sse2
// (read at the process's first scan); tests use ForceSse2Scan.
#pragma once

namespace aa {

enum class ScanPath { Sse2, Avx2 };

// The path the next scan takes.
ScanPath ActiveScanPath();

// True when CPUID reports AVX2 (leaf 7, EBX bit 5) and XGETBV that the system saves the YMM
// state (OSXSAVE set, XCR0 bits 1 and 2). Asked of the processor once per process.
bool ProcessorRunsAvx2();

// Process-wide: true keeps every scan on SSE2 until it is called with false.
void ForceSse2Scan(bool force);

}  // namespace aa
