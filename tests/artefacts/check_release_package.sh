#!/usr/bin/env bash
# The release package as scripts/package.sh makes it from this build, checked for what would keep
# a rebuild elsewhere from matching it byte for byte, or let it overwrite a game's own files:
# - each PE file: no time in its file header, export directory or resource directories, and no
#   debug directory; no file holds the source folder's or the build folder's path;
# - the zip: files only, in byte order of their paths, each dated SOURCE_DATE_EPOCH, with no
#   extra fields (owners, Unix times);
# - the text files: CR LF line ends only; the readme under a name of its own, whose uninstall
#   steps name every file of the zip; SHA256SUMS lists every other file and matches;
# - the licence in the zip under a name of its own, the repository's LICENSE word for word;
# - the version: each file's product version names the commit the tree was built from;
# - the source archive beside the zip: the tree with its SOURCE-VERSION (the commit), and made
#   again, the same bytes;
# - the Linux checker anyaspect-check: a static x86-64 executable (no program interpreter, no
#   dynamic section), stripped, executable in the zip (-rwxr-xr-x, every other file -rw-r--r--)
#   and once unzipped, and its --version names the commit.
#   check_release_package.sh <source dir> <windows build dir> <linux build dir>
set -euo pipefail
src="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
if [ ! -d "$3" ]; then
  echo "FAIL: no Linux build in $3: build the linux preset first (cmake --preset linux && cmake --build --preset linux)"
  exit 1
fi
linux_build="$(cd "$3" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
epoch=1700000000 # a fixed date: the check does not depend on the checkout's history
SOURCE_DATE_EPOCH=$epoch "$src/scripts/package.sh" "$build" "$linux_build" "$work/dist" >/dev/null
zips=("$work"/dist/anyaspect-*.zip)
zip="${zips[0]}"
readme=AnyAspect-README.txt
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The zip's entries: their order, dates and extra fields.
mapfile -t entries < <(zipinfo -1 "$zip")
mapfile -t sorted < <(printf '%s\n' "${entries[@]}" | LC_ALL=C sort)
[ "${entries[*]}" = "${sorted[*]}" ] || fail "zip order: expected ${sorted[*]}, got ${entries[*]}"
expected_date="$(TZ=UTC date -d "@$epoch" +%Y%m%d.%H%M%S)"
while read -r _ _ _ _ _ _ _ date name; do
  [ "$date" = "$expected_date" ] || fail "$name: zip date expected $expected_date, got $date"
done < <(TZ=UTC zipinfo -T -l "$zip" | grep -E '^[-d]')
for e in "${entries[@]}"; do
  [[ "$e" != */ ]] || fail "$e: a folder entry (the zip holds files only)"
done
extra="$(zipinfo -v "$zip" | grep -c 'length of extra field: *[1-9]' || true)"
[ "$extra" = 0 ] || fail "zip: $extra entries with extra fields (expected none)"

# Each entry's mode as the zip stores it: the Linux checker executable, the rest not.
while read -r mode _ _ _ _ _ _ _ name; do
  expected_mode=-rw-r--r--
  [ "$name" != anyaspect-check ] || expected_mode=-rwxr-xr-x
  [ "$mode" = "$expected_mode" ] || fail "$name: zip mode expected $expected_mode, got $mode"
done < <(TZ=UTC zipinfo -T -l "$zip" | grep -E '^[-d]')
printf '%s\n' "${entries[@]}" | grep -qx anyaspect-check || fail "zip: no anyaspect-check (the Linux checker)"

mkdir "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$zip")
cd "$work/unpacked"

# The Linux checker: static, stripped, executable once unzipped.
linux_checker=anyaspect-check
if [ -f "$linux_checker" ]; then
  header="$(readelf -h "$linux_checker")"
  grep -q 'Class:[[:space:]]*ELF64' <<<"$header" && grep -q 'Machine:[[:space:]]*Advanced Micro Devices X86-64' <<<"$header" ||
    fail "$linux_checker: expected an x86-64 ELF64 executable, got: $(grep -E 'Class|Machine|Type' <<<"$header" | tr -s ' ' | tr '\n' ';')"
  dynamic="$(readelf -d "$linux_checker")"
  grep -q 'There is no dynamic section' <<<"$dynamic" ||
    fail "$linux_checker: has a dynamic section (expected a static executable): $(grep NEEDED <<<"$dynamic" | tr -s ' ' | tr '\n' ';')"
  interpreter="$(readelf -l "$linux_checker" | grep -o 'Requesting program interpreter: [^]]*' || true)"
  [ -z "$interpreter" ] || fail "$linux_checker: expected no program interpreter, got $interpreter"
  symbols="$(readelf -S "$linux_checker" | grep -cE '\.symtab|\.debug_' || true)"
  [ "$symbols" = 0 ] || fail "$linux_checker: $symbols symbol or debug sections (expected none: stripped)"
  [ -x "$linux_checker" ] || fail "$linux_checker: not executable once unzipped (mode $(stat -c %A "$linux_checker"))"
fi

# Binaries: no time stamps, no debug directory.
pe_files=("$work/dist/anyaspect.asi")
for e in "${entries[@]}"; do
  case "$e" in *.dll | *.asi | *.exe) pe_files+=("$work/unpacked/$e") ;; esac
done
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
for f in "${pe_files[@]}"; do
  name="${f#"$work/"}"
  nt="$(u32 "$f" 60)"
  stamp="$(u32 "$f" $((nt + 8)))"
  [ "$stamp" = 0 ] || fail "$name: PE file header TimeDateStamp expected 0, got $(printf 0x%08X "$stamp")"
  dump="$(i686-w64-mingw32-objdump -p "$f")"
  export_stamp="$(sed -n 's/^Time\/Date stamp[[:space:]]*//p' <<<"$dump")"
  [ -z "$export_stamp" ] || [ "$export_stamp" = 0 ] ||
    fail "$name: export directory TimeDateStamp expected 0, got 0x$export_stamp"
  resource_stamps="$(grep -o 'Time: [0-9a-fA-F]*' <<<"$dump" | sort -u | tr '\n' ' ')"
  [ -z "$resource_stamps" ] || [ "$resource_stamps" = "Time: 00000000 " ] ||
    fail "$name: resource directory stamps expected 00000000, got $resource_stamps"
  grep -q 'Entry 6 00000000 00000000 Debug Directory' <<<"$dump" ||
    fail "$name: has a debug directory (expected none): $(grep 'Debug Directory' <<<"$dump")"
done

# No file holds a path of the machine it was built on.
for f in "$work/dist/anyaspect.asi" "$work/dist/anyaspect.ini" "${entries[@]}"; do
  for path in "$src" "$build" "$linux_build"; do
    if grep -qaF "$path" "$f"; then fail "${f#"$work/"}: holds the build machine's path $path"; fi
  done
done

# Text files: CR LF only, ending with one.
for f in "$readme" AnyAspect-LICENSE.txt scripts/anyaspect.ini SHA256SUMS "$work/dist/anyaspect.ini"; do
  name="${f#"$work/"}"
  [ -f "$f" ] || {
    fail "$name: missing"
    continue
  }
  bare="$(grep -c $'[^\r]$\|^$' "$f" || true)"
  [ "$bare" = 0 ] || fail "$name: $bare lines end in LF alone (expected CR LF): line $(grep -n $'[^\r]$\|^$' "$f" | head -1 | cut -d: -f1)"
  [ "$(tail -c 2 "$f" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$name: does not end in CR LF"
done

# The readme's own name, and its uninstall steps name every file.
[ ! -e README.txt ] || fail "README.txt in the zip: it would overwrite a game's own; expected $readme"
uninstall="$(sed -n '/^Uninstall\r$/,$p' "$readme" | tr -d '\r')"
[ -n "$uninstall" ] || fail "$readme: no Uninstall section"
for e in "${entries[@]}"; do
  windows_name="${e//\//\\}"
  grep -qF "$windows_name" <<<"$uninstall" || fail "$readme: the uninstall steps do not name $windows_name"
done
grep -q 'WINEDLLOVERRIDES' <<<"$uninstall" ||
  fail "$readme: the uninstall steps do not remove the Wine override from the launch options"

# SHA256SUMS: every other file, and each sum right.
mapfile -t summed < <(tr -d '\r' <SHA256SUMS | sed 's/^[0-9a-f]*  //')
mapfile -t others < <(printf '%s\n' "${entries[@]}" | grep -vx SHA256SUMS)
[ "${summed[*]}" = "${others[*]}" ] || fail "SHA256SUMS lists ${summed[*]}, expected ${others[*]}"
sha256sum --quiet -c SHA256SUMS || fail "SHA256SUMS: a sum does not match"
cmp -s "$work/dist/anyaspect.asi" scripts/anyaspect.asi || fail "dist/anyaspect.asi differs from the zip's"

# The licence: MIT, the repository's text.
[ ! -e LICENSE ] || fail "LICENSE in the zip: it would overwrite a game's own; expected AnyAspect-LICENSE.txt"
if [ -f AnyAspect-LICENSE.txt ]; then
  tr -d '\r' <AnyAspect-LICENSE.txt | cmp -s - "$src/LICENSE" ||
    fail "AnyAspect-LICENSE.txt differs from the repository's LICENSE"
  grep -q '^MIT License' "$src/LICENSE" && grep -q 'the AnyAspect authors' "$src/LICENSE" ||
    fail "LICENSE: not the MIT licence of the AnyAspect authors"
fi

# The commit the tree was built from: git's HEAD in a checkout, else the source archive's.
version="$(sed -n 's/^project(AnyAspect VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")"
top="$(git -C "$src" rev-parse --show-toplevel 2>/dev/null || true)"
if [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$(cd "$src" && pwd -P)" ]; then
  commit="$(git -C "$src" rev-parse HEAD)"
else
  commit="$(sed -n 's/^commit=//p' "$src/SOURCE-VERSION")"
fi
for f in "${pe_files[@]}"; do
  strings -el "$f" | grep -qxF "$version+${commit:0:12}" ||
    fail "${f#"$work/"}: its product version does not name $version+${commit:0:12}: $(strings -el "$f" | grep -F "$version" | tr '\n' ' ')(after a commit, build again)"
done

if [ -x "$linux_checker" ]; then
  said="$(./"$linux_checker" --version 2>&1 || true)"
  [ "$said" = "anyaspect-check $version+${commit:0:12}" ] ||
    fail "$linux_checker --version: expected anyaspect-check $version+${commit:0:12}, got $said (after a commit, build again)"
fi

# The source archive: the tree and its SOURCE-VERSION; made again, the same bytes.
archive="$work/dist/anyaspect-$version-src.tar.gz"
if [ -f "$archive" ]; then
  listed="$(tar -tzf "$archive")"
  for f in SOURCE-VERSION LICENSE CMakeLists.txt scripts/package.sh; do
    grep -qxF "anyaspect-$version-src/$f" <<<"$listed" || fail "source archive: no $f"
  done
  recorded="$(tar -xzOf "$archive" "anyaspect-$version-src/SOURCE-VERSION" | sed -n 's/^commit=//p')"
  [ "$recorded" = "$commit" ] || fail "source archive: SOURCE-VERSION names '$recorded', expected $commit"
  SOURCE_DATE_EPOCH=$epoch "$src/scripts/source-archive.sh" "$work/again" >/dev/null 2>&1
  cmp -s "$archive" "$work/again/anyaspect-$version-src.tar.gz" ||
    fail "source archive: made twice, the bytes differ"
else
  fail "no source archive anyaspect-$version-src.tar.gz beside the zip"
fi

if [ "$failures" != 0 ]; then
  echo "$failures failures in the release package"
  exit 1
fi
echo "release package: ${#entries[@]} files, ${#pe_files[@]} PE files of $version+${commit:0:12} without time stamps or build paths, the static Linux checker executable, dated $expected_date, CR LF text; the source archive made twice, the same bytes"
