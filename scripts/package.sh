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
# Shipped binaries without symbol tables (the build keeps them for Wine's crash reports).
i686-w64-mingw32-strip -o "$dist/anyaspect.asi" "$build/anyaspect.asi"
i686-w64-mingw32-strip -o "$stage/anyaspect-check.exe" "$build/tools/check/anyaspect-check.exe"
cp "$dist/anyaspect.asi" "$stage/"
cp "$root/package/anyaspect.ini" "$dist/"
cp "$root/package/anyaspect.ini" "$stage/"
sed "s/@VERSION@/$version/" "$root/package/README.txt" > "$stage/README.txt"
(cd "$stage" && sha256sum -- * > SHA256SUMS)
(cd "$stage" && cmake -E tar cf "$dist/anyaspect-$version.zip" --format=zip -- *)
rm -rf "$stage"
echo "Release package in dist/: $(cd "$dist" && ls | tr '\n' ' ')"
