#!/usr/bin/env bash
# Soaks the wait for a packed host's entry routine (./build.sh soak builds it and starts Wine):
# 50 runs each of the 48 MiB test host unpacking at 0.5 s, 11 s and 40 s, and the CPU time of
# a wait that never succeeds per window after attach. About ten minutes.
#   scripts/wait-soak.sh [runs per unpack time] [host processes at a time]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/cmake/wine-run.sh" "$root/build/windows/bench/wait_soak.exe" "$@"
