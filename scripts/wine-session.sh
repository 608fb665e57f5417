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

# Starts scripts/wine-keepalive.c (built beside the prefix on first use) detached from this
# shell's handles, unless it already runs in this prefix; it keeps Wine's system processes up
# for the whole session.
start_keepalive() {
  local exe
  exe="$(dirname "$WINEPREFIX")/wine-keepalive.exe"
  if [ ! -f "$exe" ] || [ "$root/scripts/wine-keepalive.c" -nt "$exe" ]; then
    i686-w64-mingw32-gcc-posix -O2 -s -o "$exe" "$root/scripts/wine-keepalive.c"
  fi
  if ! keepalive_in_prefix; then
    setsid -f wine "$exe" </dev/null >/dev/null 2>&1
  fi
}
keepalive_in_prefix() {  # true when a keepalive process runs with this WINEPREFIX
  local cmdline
  for cmdline in /proc/[0-9]*/cmdline; do
    if grep -qa 'wine-keepalive\.exe' "$cmdline" 2>/dev/null &&
       tr '\0' '\n' <"${cmdline%cmdline}environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      return 0
    fi
  done
  return 1
}

case "${1:-}" in
  start)
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Detached: a persistent server in the foreground would never return.
    setsid -f wineserver -p </dev/null >/dev/null 2>&1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "Creating the Wine prefix $WINEPREFIX"
      wineboot -i </dev/null >/dev/null 2>&1
    fi
    start_keepalive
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
