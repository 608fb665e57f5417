#!/usr/bin/env bash
# Runs one Windows program under the project's own Wine prefix: CTest's emulator for the
# windows build. The prefix lives in the build tree (ANYASPECT_WINEPREFIX overrides it);
# build.sh starts one persistent wineserver for it, so each process starts in milliseconds.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${ANYASPECT_WINEPREFIX:-$here/build/wineprefix}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# ANYASPECT_WINEDLLOVERRIDES: more overrides for one test (a test's ENVIRONMENT property); the
# processes it starts inherit them, as Wine takes the overrides from the Unix environment.
export WINEDLLOVERRIDES="mscoree,mshtml=${ANYASPECT_WINEDLLOVERRIDES:+;$ANYASPECT_WINEDLLOVERRIDES}"
exec wine "$@"
