#!/usr/bin/env bash
# Prints the date the release's zip entries carry, in seconds since 1970: SOURCE_DATE_EPOCH when
# set, else the time of the checkout's last commit, else (a tree unpacked from the source
# archive) the date its SOURCE-VERSION file holds. Fails without any of them, and for a date
# before 1980, which a zip cannot hold.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
epoch="${SOURCE_DATE_EPOCH:-}"
top="$(git -C "$root" rev-parse --show-toplevel 2>/dev/null || true)"
if [ -z "$epoch" ] && [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$(cd "$root" && pwd -P)" ]; then
  epoch="$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)"
fi
if [ -z "$epoch" ] && [ -f "$root/SOURCE-VERSION" ]; then
  epoch="$(sed -n 's/^date=\([0-9]*\)$/\1/p' "$root/SOURCE-VERSION")"
fi
if ! [[ "$epoch" =~ ^[0-9]+$ ]] || [ "$epoch" -lt 315532800 ]; then
  echo "no date for the release's files: set SOURCE_DATE_EPOCH (seconds since 1970, from 1980" \
    "on) outside a git checkout and the source archive" >&2
  exit 1
fi
echo "$epoch"
