// A cheap look at whether the host's code has changed since the plug-in's load: one 64-bit
// fingerprint of the host image's executable regions (where each lies and its protection, as
// the system reports them) and of a sample of its executable pages' bytes (64 bytes of each page, at an offset
// that varies from page to page, up to kSampleLines pages spread over every executable
// region). An unpacker that decrypts or fills a section, or changes a section's protection,
// changes it; a change of a few bytes elsewhere on a large image may not, which is why the
// wait still searches now and then without it (start_routine.cpp).
#pragma once

#include <cstdint>

namespace aa {

// The sample's most lines, and the fewest a small executable region gets (all its pages when
// it has fewer).
inline constexpr uint32_t kSampleLines = 512;
inline constexpr uint32_t kSampleLinesPerRegion = 16;
inline constexpr uint32_t kSampleLineBytes = 64;

// Chooses the lines from the image's executable regions as they stand now, at most once per
// process: the image's extent from `imageBase` and `imageSize`. Reads nothing of the code.
void ChooseCodeSample(uint32_t imageBase, uint32_t imageSize);

// The fingerprint as the image stands now: the extent and protection of each executable region
// of the image, then the bytes of each chosen line whose page is now committed and readable without a guard (a
// guard page is never touched). Safe on any thread at any time after ChooseCodeSample; 0 never
// results, so 0 can mean "none yet".
uint64_t CodeFingerprint();

}  // namespace aa
