#!/usr/bin/env bash
# Proves the release reproducible as a player would: unpacks the source archive that
# scripts/package.sh put into dist/ in another folder (another path, a later time, another umask,
# no git history: the version and the date come from its SOURCE-VERSION), builds and packages the
# release there, and compares every file of the two zips, the loose files, the two zips and the
# two source archives byte for byte with dist/. Run from the repository root after
# scripts/package.sh.
set -euo pipefail
root="$PWD"
first_zips=(dist/anyaspect-*.zip)
first_zip="${first_zips[0]}"
sources=(dist/anyaspect-*-src.tar.gz)
source_archive="${sources[0]}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/another folder"
tar -xzf "$source_archive" -C "$work/another folder"
copy="$(echo "$work/another folder"/anyaspect-*-src)"

echo "Rebuilding the release files in $copy"
if ! (
  cd "$copy"
  umask 027
  cmake --preset windows
  cmake --build --preset windows --target release-files -j "$(nproc 2>/dev/null || echo 2)"
  cmake --preset linux
  cmake --build --preset linux -j "$(nproc 2>/dev/null || echo 2)"
  env -u SOURCE_DATE_EPOCH scripts/package.sh build/windows build/linux
) >"$work/rebuild.log" 2>&1; then
  tail -40 "$work/rebuild.log"
  echo "rebuild-check: the second build failed"
  exit 1
fi
second_zip="$copy/$first_zip"

mkdir "$work/first" "$work/second"
(cd "$work/first" && unzip -q "$root/$first_zip")
(cd "$work/second" && unzip -q "$second_zip")
status=0
printf "%-28s %-64s %s\n" "file" "sha256 of the first build" "second build"
compare() {  # <name> <first file> <second file>
  local first second verdict=identical
  first="$(sha256sum <"$2" | cut -d' ' -f1)"
  second="$(sha256sum <"$3" 2>/dev/null | cut -d' ' -f1 || true)"
  if [ "$first" != "$second" ]; then
    verdict="DIFFERS (${second:-missing})"
    status=1
  fi
  printf "%-28s %-64s %s\n" "$1" "$first" "$verdict"
}
while read -r name; do
  compare "$name" "$work/first/$name" "$work/second/$name"
done < <(zipinfo -1 "$first_zip")
if [ "$(zipinfo -1 "$first_zip")" != "$(zipinfo -1 "$second_zip")" ]; then
  echo "the zips list different files"
  status=1
fi
for loose in dist/anyaspect.asi dist/anyaspect.ini "$first_zip" "$source_archive"; do
  compare "$loose" "$loose" "$copy/$loose"
done
# The toolchain that gives these bytes (the README names the release's).
echo "Built on $(. /etc/os-release && echo "$PRETTY_NAME") with:"
dpkg-query -W -f '  ${Package} ${Version}\n' g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix \
  binutils-mingw-w64-i686 mingw-w64-i686-dev clang-14 libc6-dev libstdc++-12-dev binutils zip \
  2>/dev/null || true
exit "$status"
