#!/usr/bin/env bash
# Puts the release into dist/: the loose plug-in files and a versioned zip laid out as a player
# copies it into the game's folder: the plug-in loader under its default name (dinput8.dll) at
# the top and its builds under the other names in loaders/, the plug-in and its settings file in
# scripts/, the checker, the player's README and SHA256SUMS.
#   scripts/package.sh <windows build dir>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
version="$(sed -n 's/^project(AnyAspect VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
dist="$root/dist"
stage="$dist/anyaspect-$version"

rm -rf "$dist"
mkdir -p "$stage/scripts" "$stage/loaders"
# Shipped binaries without symbol tables (the build keeps them for Wine's crash reports).
i686-w64-mingw32-strip -o "$dist/anyaspect.asi" "$build/anyaspect.asi"
i686-w64-mingw32-strip -o "$stage/anyaspect-check.exe" "$build/tools/check/anyaspect-check.exe"
default_loader=dinput8
for proxy in "$build"/src/loader/proxies/*.dll; do
  name="$(basename "$proxy")"
  if [ "$name" = "$default_loader.dll" ]; then target="$stage/$name"; else target="$stage/loaders/$name"; fi
  i686-w64-mingw32-strip -o "$target" "$proxy"
done
[ -f "$stage/$default_loader.dll" ] || { echo "package: no $default_loader.dll loader in $build" >&2; exit 1; }
cp "$dist/anyaspect.asi" "$stage/scripts/"
cp "$root/package/anyaspect.ini" "$dist/"
cp "$root/package/anyaspect.ini" "$stage/scripts/"
sed "s/@VERSION@/$version/" "$root/package/README.txt" > "$stage/README.txt"
(cd "$stage" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum -- > SHA256SUMS)
(cd "$stage" && cmake -E tar cf "$dist/anyaspect-$version.zip" --format=zip -- *)
rm -rf "$stage"
echo "Release package in dist/: $(cd "$dist" && ls | tr '\n' ' ')"
