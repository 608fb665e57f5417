#!/usr/bin/env bash
# Puts the release into dist/: the loose plug-in files and a versioned zip holding the plug-in,
# its settings file, the checker, the player's README and SHA256SUMS.
#   scripts/package.sh <windows build dir>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
version="$(sed -n 's/^project(AnyAspect VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
dist="$root/dist"
stage="$dist/anyaspect-$version"

rm -rf "$dist"
mkdir -p "$stage"
cp "$build/anyaspect.asi" "$root/package/anyaspect.ini" "$dist/"
cp "$build/anyaspect.asi" "$root/package/anyaspect.ini" "$stage/"
if [ -f "$build/tools/check/anyaspect-check.exe" ]; then
  cp "$build/tools/check/anyaspect-check.exe" "$stage/"
fi
sed "s/@VERSION@/$version/" "$root/package/README.txt" > "$stage/README.txt"
(cd "$stage" && sha256sum -- * > SHA256SUMS)
(cd "$stage" && cmake -E tar cf "$dist/anyaspect-$version.zip" --format=zip -- *)
rm -rf "$stage"
echo "Release package in dist/: $(cd "$dist" && ls | tr '\n' ' ')"
