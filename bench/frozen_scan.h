// The scan loop as it stood when the plug-in was first built for size: the benchmark's A side,
// which the plug-in's ScanRegion is held against in one process, built with the same options
// and code alignment (ANYASPECT_SCAN_OPTIONS). Never changed, so that the comparison keeps its
// meaning; a change to the scan is measured against it.
//
// It freezes src/patterns/pattern_scan.cpp of revision 0b41ec2. To refresh it (after a change
// of the scan has been measured and landed): copy that file's ScanRegion with its helpers here
// in place of these, rename ScanRegion to FrozenScanRegion inside aa::bench, and name the new
// revision above.
#pragma once

#include <vector>

#include "patterns/pattern_match.h"
#include "patterns/pattern_scan.h"

namespace aa::bench {

// ScanRegion's contract and algorithm, unchanged.
void FrozenScanRegion(const ScanRequest& request, std::vector<PatternMatch>& matches);

}  // namespace aa::bench
