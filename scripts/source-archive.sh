#!/usr/bin/env bash
# Makes the source archive that travels with the release: <output folder>/anyaspect-<version>-src.tar.gz,
# every tracked file of this tree as it stands (in a checkout: git ls-files; in a tree unpacked
# from such an archive: every file but build/ and dist/) under anyaspect-<version>-src/, with
# SOURCE-VERSION (the commit and its date), from which a build names the same commit and dates
# the zip the same, so the rebuilt release matches the published SHA256SUMS.
#   scripts/source-archive.sh <output folder>
# Reproducible: names in byte order, one owner (0), one date (the commit's), fixed modes, and
# gzip without a name or a time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(mkdir -p "$1" && cd "$1" && pwd)"
version="$(sed -n 's/^project(AnyAspect VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
epoch="$("$root/scripts/source-date.sh")"
name="anyaspect-$version-src"

top="$(git -C "$root" rev-parse --show-toplevel 2>/dev/null || true)"
if [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$(cd "$root" && pwd -P)" ]; then
  commit="$(git -C "$root" rev-parse HEAD)"
  if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "source-archive: the tree has changes not committed; the archive holds them as they" \
      "stand, while its SOURCE-VERSION names the last commit" >&2
  fi
  list() { git -C "$root" ls-files -z --cached; }
else
  commit="$(sed -n 's/^commit=\([0-9a-f]*\)$/\1/p' "$root/SOURCE-VERSION" 2>/dev/null || true)"
  list() { (cd "$root" && find . -path ./build -prune -o -path ./dist -prune -o -type f \
    ! -name SOURCE-VERSION -printf '%P\0'); }
fi
[ -n "$commit" ] || { echo "source-archive: no commit (neither git history nor SOURCE-VERSION)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/$name"
# A tracked file deleted in the working tree is left out.
list | (cd "$root" && tar --null --ignore-failed-read --warning=no-failed-read -T - -cf -) |
  tar -xf - -C "$work/$name"
printf 'commit=%s\ndate=%s\n' "$commit" "$epoch" > "$work/$name/SOURCE-VERSION"
(
  cd "$work"
  tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
    --mode='u=rwX,go=rX' -cf - "$name" | gzip -n -9 > "$out/$name.tar.gz"
)
echo "$out/$name.tar.gz"
