#!/usr/bin/env bash
# Runs one Windows test program under the project's Wine prefix (cmake/wine-run.sh) and passes
# it only when the program proves that it ran to its end. A Windows process cut off by a
# stopped Wine server, or ended by TerminateProcess, can exit with status 0; the proof is the
# line that tests/support/run_to_end.cpp writes, after main has returned, into the file that
# ANYASPECT_TEST_END_FILE names.
#   cmake/wine-test.sh <program.exe> [arguments...]
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
end="$(mktemp "${TMPDIR:-/tmp}/anyaspect-test-end.XXXXXX")" || exit 1
: >"$end"
trap 'rm -f "$end"' EXIT
# The Unix path as Wine's Z: drive shows it.
export ANYASPECT_TEST_END_FILE="Z:${end//\//\\}"
"$here/wine-run.sh" "$@"
status=$?
if ! grep -qx 'ran to its end' "$end"; then
  echo "wine-test: $(basename "$1") did not run to its end (exit status $status): it was" \
    "killed, or the Wine server stopped under it" >&2
  exit 125
fi
exit "$status"
