#!/usr/bin/env bash
# Starts or stops the project's own Wine session: a private prefix under build/ and one
# persistent wineserver for it, so that every test process starts in milliseconds.
#   scripts/wine-session.sh start | stop
# Only this prefix's server is touched (wineserver -k with our WINEPREFIX).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${ANYASPECT_WINEPREFIX:-$root/build/wineprefix}"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

case "${1:-}" in
  start)
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Detached: a persistent server in the foreground would never return.
    setsid -f wineserver -p </dev/null >/dev/null 2>&1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "Creating the Wine prefix $WINEPREFIX"
      wineboot -i </dev/null >/dev/null 2>&1
    fi
    # No crash dialogs: an unhandled exception prints Wine's report and ends the process.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
    ;;
  stop)
    wineserver -k >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
