#!/usr/bin/env bash
# Runs one Windows program under the project's own Wine prefix: CTest's emulator for the
# windows build. The prefix lives in the build tree (ANYASPECT_WINEPREFIX overrides it);
# build.sh starts one persistent wineserver for it, so each process starts in milliseconds.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${ANYASPECT_WINEPREFIX:-$here/build/wineprefix}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
