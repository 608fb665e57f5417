#!/usr/bin/env bash
# Soaks the patching writes beside another thread that lifts, writes and restores the same page
# (./build.sh soak builds it and starts Wine): runs of the contended jump test with 200,000 jumps
# each. Every run must pass; each prints its jumps, the other thread's rounds and how many of
# its stores one of our restores cut short.
#   scripts/write-soak.sh [runs] [jumps per run]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-20}"
export ANYASPECT_CONTENDED_JUMPS="${2:-200000}"
failed=0
for run in $(seq 1 "$runs"); do
  out="$("$root/cmake/wine-run.sh" "$root/build/windows/src/patching/contended_jump_test.exe" 2>&1)" || true
  line="$(grep -m1 'jumps beside' <<<"$out" || true)"
  if grep -q '^\[  PASSED  \] 1 test' <<<"$out"; then
    echo "run $run: $line"
  else
    echo "run $run: FAILED ${line:-(no result line)}"
    grep -E 'Failure|Unhandled|Expected|Which is' <<<"$out" | head -5 || true
    failed=$((failed + 1))
  fi
done
echo "write soak: $failed of $runs runs failed"
[ "$failed" = 0 ]
