#!/usr/bin/env bash
# The release zip in use: for each loader name it ships, the zip unpacked into a fresh game
# folder (not an ASCII name), the loader of that name at the top, and the test host variant that
# imports that DLL and loads no plug-in itself run there under Wine with the native-then-builtin
# override, as a player runs the game. Each run must end patched by the plug-in from scripts\.
# Then the Linux checker as a player on Linux meets it: unzipped with unzip, executable, run from
# its folder with --version.
# Run from the repository root after scripts/package.sh, with the Wine session started.
set -euo pipefail

build=build/windows
zip="$(ls dist/anyaspect-*.zip)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$OLDPWD/$zip")

names=(dinput8)
for loader in "$work"/unpacked/loaders/*.dll; do names+=("$(basename "$loader" .dll)"); done
status=0
echo "The release zip's loaders, each beside a host that imports that DLL:"
printf "%-12s %8s %8s  %s\n" "loader" "bytes" "exports" "host run"
for name in "${names[@]}"; do
  game="$work/Jeu Ünï 游戏 $name"
  cp -r "$work/unpacked" "$game"
  [ "$name" = dinput8 ] || cp "$game/loaders/$name.dll" "$game/$name.dll"
  cp "$build/tests/loader/loader_host_$name.exe" "$game/game.exe"
  output="$(cd "$game" && ANYASPECT_WINEDLLOVERRIDES="$name=n,b" "$OLDPWD/cmake/wine-run.sh" game.exe 1920 1080 | tr -d '\r')"
  value() { sed -n "s/^$1=//p" <<<"$output"; }
  exports="$(grep -vc '^#' "src/loader/exports/$name.exports")"
  # At 1920 x 1080 the first factor multiplication (input 1) loads HorizontalScale 0.001171875.
  if [ "$(value plugins_loaded)" = 1 ] && [ "$(value plugin_0)" = 'scripts\anyaspect.asi' ] &&
     [ "$(value proxy_forwards_to_real)" = 1 ] && [ "$(value fmul_0)" = 0x3A99999A ]; then
    verdict="patched by scripts\\anyaspect.asi"
  else
    verdict="NOT PATCHED (plugins_loaded=$(value plugins_loaded) fmul_0=$(value fmul_0))"
    status=1
  fi
  printf "%-12s %8s %8s  %s\n" "$name.dll" "$(stat -c %s "$game/$name.dll")" "$exports" "$verdict"
done

mkdir "$work/linux"
(cd "$work/linux" && unzip -q "$OLDPWD/$zip")
version="$(sed -n 's/^project(AnyAspect VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
if [ ! -x "$work/linux/anyaspect-check" ]; then
  echo "anyaspect-check: not executable once unzipped (mode $(stat -c %A "$work/linux/anyaspect-check" 2>&1))"
  status=1
elif said="$(cd "$work/linux" && ./anyaspect-check --version 2>&1)" && [[ "$said" == "anyaspect-check $version+"* ]]; then
  echo "Linux checker from the zip, ./anyaspect-check --version: $said"
else
  echo "./anyaspect-check --version from the zip: expected anyaspect-check $version+<commit>, got: $said"
  status=1
fi
exit "$status"
