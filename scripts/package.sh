#!/usr/bin/env bash
# Puts the release into dist/ (or the given folder): the loose plug-in files and a versioned zip
# laid out as a player copies it into the game's folder: the plug-in loader under its default
# name (dinput8.dll) at the top and its builds under the other names in loaders/, the plug-in and
# its settings file in scripts/, the checker (anyaspect-check.exe, and the static Linux build
# anyaspect-check, executable), the player's AnyAspect-README.txt, the licence as
# AnyAspect-LICENSE.txt (names no game uses, so unzipping over a game replaces none of its files)
# and SHA256SUMS. Beside the zip, the source archive it was built from
# (scripts/source-archive.sh: anyaspect-<version>-src.tar.gz).
#   scripts/package.sh <windows build dir> <linux build dir> [<output folder>]
#
# The package is reproducible: the same commit built with the same toolchain gives the same
# bytes. The PE headers carry no time (the link leaves 0, and strip is told to keep it), the
# Linux build no build id, every zip entry is dated SOURCE_DATE_EPOCH (by default the commit's
# time: scripts/source-date.sh), the entries are in a fixed order without owners or extra
# attributes, and the text files have Windows line ends (CR LF).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
linux_build="$2"
dist="${3:-$root/dist}"
version="$(sed -n 's/^project(AnyAspect VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
stage="$dist/anyaspect-$version"

epoch="$("$root/scripts/source-date.sh")"

strip_pe() {  # <in> <out>: without symbol tables (the build keeps them for Wine's crash reports)
  SOURCE_DATE_EPOCH=0 i686-w64-mingw32-strip -o "$2" "$1"
}
strip_elf() {  # <in> <out>: the Linux build without its symbol table
  strip --strip-all -o "$2" "$1"
}
crlf() {  # <in> <out>: the text with CR LF line ends
  sed 's/\r$//; s/$/\r/' "$1" > "$2"
}

rm -rf "$dist"
# plugin_file, plugin_folder and default_loader, as the build has them (src/loader/CMakeLists.txt).
. "$build/release_identity.sh"
mkdir -p "$stage/$plugin_folder" "$stage/loaders"
strip_pe "$build/$plugin_file" "$dist/$plugin_file"
strip_pe "$build/tools/check/anyaspect-check.exe" "$stage/anyaspect-check.exe"
[ -f "$linux_build/tools/check/anyaspect-check" ] ||
  { echo "package: no Linux checker in $linux_build (cmake --build --preset linux)" >&2; exit 1; }
strip_elf "$linux_build/tools/check/anyaspect-check" "$stage/anyaspect-check"
for proxy in "$build"/src/loader/proxies/*.dll; do
  name="$(basename "$proxy")"
  if [ "$name" = "$default_loader.dll" ]; then target="$stage/$name"; else target="$stage/loaders/$name"; fi
  strip_pe "$proxy" "$target"
done
[ -f "$stage/$default_loader.dll" ] || { echo "package: no $default_loader.dll loader in $build" >&2; exit 1; }
cp "$dist/$plugin_file" "$stage/$plugin_folder/"
crlf "$root/package/anyaspect.ini" "$dist/anyaspect.ini"
cp "$dist/anyaspect.ini" "$stage/$plugin_folder/"
sed "s/@VERSION@/$version/" "$root/package/AnyAspect-README.txt" > "$stage/readme.tmp"
crlf "$stage/readme.tmp" "$stage/AnyAspect-README.txt"
rm "$stage/readme.tmp"
crlf "$root/LICENSE" "$stage/AnyAspect-LICENSE.txt"
(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum -- > "$dist/sums.tmp")
crlf "$dist/sums.tmp" "$stage/SHA256SUMS"
rm "$dist/sums.tmp"

# The zip: files only (no folder entries), in byte order of their paths, each with mode 0644
# (the Linux checker 0755: unzip keeps the executable bit) and the fixed date (a zip stores local
# time: UTC here), without the Unix extra fields (-X; the mode is in each entry's attributes).
(
  cd "$stage"
  find . -type f -exec chmod 0644 {} + -exec touch -d "@$epoch" {} +
  chmod 0755 anyaspect-check
  find . -type f | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 "$dist/anyaspect-$version.zip" -@
)
rm -rf "$stage"
"$root/scripts/source-archive.sh" "$dist" >/dev/null
echo "Release package in $dist: $(cd "$dist" && ls | tr '\n' ' ')"
