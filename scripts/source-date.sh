#!/usr/bin/env bash
# Prints the date the release's zip entries carry, in seconds since 1970: SOURCE_DATE_EPOCH when
# set, else the time of the checkout's last commit. Fails outside a git checkout without it, and
# for a date before 1980, which a zip cannot hold.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)}"
if ! [[ "$epoch" =~ ^[0-9]+$ ]] || [ "$epoch" -lt 315532800 ]; then
  echo "no date for the release's files: set SOURCE_DATE_EPOCH (seconds since 1970, from 1980" \
    "on) outside a git checkout" >&2
  exit 1
fi
echo "$epoch"
