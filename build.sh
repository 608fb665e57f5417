#!/usr/bin/env bash
# AnyAspect's commands:
#   ./build.sh          the release package in dist/ (and the demonstration)
#   ./build.sh test     every test of both builds (native and i686 under Wine), with the
#                       release's static Linux checker that the package and Steam tests use
#   ./build.sh bench    the benchmarks
#   ./build.sh soak     the wait soak (late unpacks, CPU of a wait that never succeeds) and the
#                       write soak (jumps beside another thread's lift, write and restore)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
root="$PWD"
jobs="$(nproc 2>/dev/null || echo 2)"

# One ./build.sh at a time in a clone: a second one would start, then stop, the Wine server
# that the first one's tests run under. The lock is closed for every process that outlives
# this script (the Wine session's), so it is free again when this script ends.
mkdir -p build
exec 9>build/.build.lock
if ! flock -n 9; then
  echo "build.sh: another ./build.sh runs in this clone; wait for it to end" >&2
  exit 1
fi

scripts/setup-toolchain.sh

werror=()
if [ "${CI:-}" = true ]; then werror=(-DANYASPECT_WERROR=ON); fi

configure_and_build() {  # <preset>
  cmake --preset "$1" "${werror[@]}" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

wine_started=0
start_wine() {
  scripts/wine-session.sh start 9>&-
  wine_started=1
}
stop_wine() {
  if [ "$wine_started" = 1 ]; then scripts/wine-session.sh stop 9>&-; fi
}
trap stop_wine EXIT

case "${1:-release}" in
  release)
    configure_and_build windows
    configure_and_build linux
    scripts/package.sh build/windows build/linux
    start_wine
    if [ -x scripts/demo.sh ]; then
      scripts/demo.sh
    fi
    scripts/release-check.sh
    scripts/rebuild-check.sh
    ;;
  test)
    configure_and_build native
    configure_and_build linux
    configure_and_build windows
    start_wine
    status=0
    echo "== source layout (clang-format)"
    scripts/check-format.sh || status=1
    echo "== native tests"
    ctest --preset native -j "$jobs" || status=1
    echo "== windows tests (i686, under Wine)"
    ctest --preset windows -j "$jobs" || status=1
    exit "$status"
    ;;
  bench)
    configure_and_build native-release
    configure_and_build windows
    start_wine
    scripts/bench.sh
    ;;
  soak)
    configure_and_build windows
    start_wine
    scripts/wait-soak.sh
    scripts/write-soak.sh
    ;;
  *)
    echo "usage: $0 [release|test|bench|soak]" >&2
    exit 2
    ;;
esac
