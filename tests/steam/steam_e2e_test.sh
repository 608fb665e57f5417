#!/usr/bin/env bash
# The Linux checker's answer against what the game does under Proton, end to end.
#
# Each case builds a home as Steam lays it out: ~/.steam/steam, a link to ~/.local/share/Steam
# (or only the Flatpak's ~/.var/app/com.valvesoftware.Steam/.local/share/Steam); its
# steamapps/libraryfolders.vdf lists a second library in another folder (an SD card's); each
# game has its appmanifest_<appid>.acf, its folder under steamapps/common with the test host as
# the game's executable, and steamapps/compatdata/<appid>/pfx, a real Wine prefix (made once by
# wineboot, copied per case); config/config.vdf maps the games to proton_9, and each account's
# userdata/<account>/config/localconfig.vdf holds its launch options. The release is the zip
# that scripts/package.sh makes, unzipped.
#
# Then the release's ./anyaspect-check is run from its folder with only HOME and PATH, and the
# game is started as Proton starts it: in its folder, with its prefix, STEAM_COMPAT_DATA_PATH and
# the WINEDLLOVERRIDES that Proton 9 composes for those launch options (written down below as
# test data, never taken from the checker), under Wine. What the game did (patched by
# scripts\anyaspect.asi or not, the intro skipped or played, its field-of-view multiplier) must
# be what the answer said, and the answer what the case expects. The release's Windows checker,
# run under Wine in the same prefix with the game's WINEDLLOVERRIDES, must give the same answer.
#
# --install and --uninstall: the override written into the prefix's user.reg is read by Wine
# (wine reg query in that prefix), every other byte of user.reg is kept, the uninstall gives
# back the game's folder byte for byte and the prefix's value exactly (and user.reg byte for
# byte when no program of that prefix ran in between); while a program of the prefix runs, the
# install is refused and changes nothing. The test owns its prefixes and their Wine servers: it
# waits for a prefix's server to end (wineserver -w) before each install, and at the end stops
# only the servers of its own prefixes.
#   steam_e2e_test.sh <source dir> <windows build dir> <linux build dir>
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$(cd "$1" && pwd)"
windows="$(cd "$2" && pwd)"
linux_build="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/aa-steam-e2e.XXXXXX")"
prefixes=() # every prefix this test made
cleanup() {
  local prefix
  for prefix in "${prefixes[@]}"; do
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
  done
  # ANYASPECT_KEEP_STEAM_TREE=1 keeps the tree, the outputs and the prefixes for a look.
  [ -n "${ANYASPECT_KEEP_STEAM_TREE:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { # <case> <what>
  echo "FAIL  $1: $2"
  failures=$((failures + 1))
}
expect_eq() { # <case> <field> <expected> <actual>
  [ "$3" = "$4" ] || fail "$1" "$2: expected '$3', got '$4'"
}

# ---- Proton 9's WINEDLLOVERRIDES, as its launch script composes it --------------------------
# The launch options' own WINEDLLOVERRIDES (when they set one), then ';', then Proton's entries:
# its own, and with DXVK (the default; its dxgi and vkd3d-proton's d3d12 included) the
# graphics DLLs native; PROTON_USE_WINED3D=1 leaves the graphics entries out.
proton_own='steam.exe=b;dotnetfx35.exe=b;dotnetfx35setup.exe=b;beclient.dll=b,n;beclient_x64.dll=b,n'
proton_dxvk="$proton_own;d3d11=n;d3d10core=n;d3d9=n;dxgi=n;d3d12=n;d3d12core=n"
proton_wined3d="$proton_own"

# ---- What the game did --------------------------------------------------------------------
# The test host at 1920 x 1080: its first factor multiplication (input 1) gives 1/512
# unpatched (0x3B000000) and HorizontalScale 0.001171875 patched (0x3A99999A); its field-of-view
# multiplier is 0.020606561 at 16:9 with FOVFactor 1.0, times the factor.
unpatched_fmul=0x3B000000
patched_fmul=0x3A99999A
fov_16x9=0.020606561

value() { # <game output> <key>
  tr -d '\r' <"$1" | sed -n "s/^$2=//p" | head -1
}
float_of_bits() { # <0xXXXXXXXX>: the single-precision value of these bits
  awk -v b="$((16#${1#0x}))" 'BEGIN {
    e = int(b / 8388608) % 256; m = b % 8388608; s = b >= 2147483648 ? -1 : 1
    if (e == 0) v = m / 8388608 * 2 ^ -126; else v = (1 + m / 8388608) * 2 ^ (e - 127)
    printf "%.9g\n", s * v }'
}
near() { # <a> <b>: within a millionth of each other, relatively
  awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b
    exit !(d <= 1e-6 * m) }'
}

# ---- The checker's JSON -------------------------------------------------------------------
json() { # <file> <path...>: each value (tests/steam/json_values.cmake), one a line
  local IFS=';'
  cmake -DFILE="$1" -DPATHS="${*:2}" -P "$here/json_values.cmake"
}

# The answer's status, and the game's run agreeing with it: "ready", "partial" and
# "misconfigured" mean patched by scripts\anyaspect.asi with the answer's settings,
# "not-loaded" means the plug-in was not loaded. <answer prefix> is the path of the "answer"
# object in the document ("answer", or "games.0.answer").
expect_answer_and_game() { # <case> <JSON file> <answer prefix> <expected status> <game output>
  local c="$1" file="$2" at="$3" expected="$4" run="$5" status skip factor before="$failures"
  { read -r status; read -r skip; read -r factor; } < <(json "$file" "$at.status" \
    "$at.settings.SkipIntro" "$at.settings.FOVFactor")
  expect_eq "$c" "$at.status" "$expected" "$status"
  local loaded plugin fmul intro fov
  loaded="$(value "$run" plugins_loaded)"
  plugin="$(value "$run" plugin_0)"
  fmul="$(value "$run" fmul_0)"
  intro="$(value "$run" intro_played)"
  fov="$(value "$run" fov_unit)"
  if [ -z "$fmul" ]; then
    fail "$c" "the game printed no fmul_0 (it did not run to its end): $(tr -d '\r' <"$run" | head -5 | tr '\n' ' ')"
    return
  fi
  case "$status" in
    ready | partial | misconfigured)
      expect_eq "$c" "game plugins_loaded (answer $status)" 1 "$loaded"
      expect_eq "$c" "game plugin_0 (answer $status)" 'scripts\anyaspect.asi' "$plugin"
      expect_eq "$c" "game fmul_0 (answer $status: patched)" "$patched_fmul" "$fmul"
      expect_eq "$c" "game intro_played (answer SkipIntro $skip)" "$([ "$skip" = 1 ] && echo 0 || echo 1)" "$intro"
      local wanted seen
      wanted="$(awk -v f="$factor" -v u="$fov_16x9" 'BEGIN { printf "%.9g", f * u }')"
      seen="$(float_of_bits "${fov:-0x0}")"
      near "$seen" "$wanted" ||
        fail "$c" "game fov_unit (answer FOVFactor $factor): expected about $wanted, got $seen ($fov)"
      ;;
    not-loaded)
      expect_eq "$c" "game plugins_loaded (answer not-loaded)" 0 "${loaded:-0}"
      expect_eq "$c" "game fmul_0 (answer not-loaded: unpatched)" "$unpatched_fmul" "$fmul"
      expect_eq "$c" "game intro_played (answer not-loaded)" 1 "$intro"
      ;;
    *)
      fail "$c" "$at.status '$status' is no answer the game's run can be held against"
      ;;
  esac
  if [ "$failures" = "$before" ]; then
    echo "ok    $c: $status, and the game ran $([ "$loaded" = 1 ] && echo "patched (intro_played $intro, fov_unit $fov)" || echo unpatched)"
  fi
}

# The Windows checker of the release, run under Wine in the game's prefix with the game's
# WINEDLLOVERRIDES (as Proton gives them), judges the same prefix and environment: its answer
# must be the Linux checker's.
expect_windows_checker_agrees() { # <case> <JSON file> <answer prefix> <game folder> <exe> <compatdata> <overrides>
  local windows_json="$c/windows-answer.json" linux_values windows_values
  (cd "$4" && env WINEPREFIX="$6/pfx" STEAM_COMPAT_DATA_PATH="$6" WINEARCH=win32 WINEDEBUG=-all \
    WINEDLLOVERRIDES="$7" wine "$release/anyaspect-check.exe" --json "$4/$5" </dev/null \
    >"$windows_json" 2>"$windows_json.err")
  linux_values="$(json "$2" "$3.status" "$3.settings.SkipIntro" "$3.settings.FOVFactor" | tr '\n' ' ')"
  windows_values="$(json "$windows_json" answer.status answer.settings.SkipIntro answer.settings.FOVFactor | tr '\n' ' ')"
  expect_eq "$1" "the Windows checker under Wine (status, SkipIntro, FOVFactor) against the Linux one's" \
    "$linux_values" "$windows_values"
}

# ---- The release, the prefix made once, the games -----------------------------------------
if ! SOURCE_DATE_EPOCH=1700000000 "$src/scripts/package.sh" "$windows" "$linux_build" "$work/dist" \
  >"$work/package.log" 2>&1; then
  echo "FAIL  the release package could not be made:"
  cat "$work/package.log"
  exit 1
fi
release="$work/release"
mkdir "$release"
(cd "$release" && unzip -q "$work"/dist/anyaspect-*[0-9].zip)

dinput8_game="$windows/tests/loader/loader_host_dinput8.exe"
d3d9_game="$windows/tests/loader/loader_host_d3d9.exe"
for file in "$dinput8_game" "$d3d9_game"; do
  [ -f "$file" ] || { echo "FAIL  no $file: build the windows preset first"; exit 1; }
done

wine_in() { # <prefix> <command...>: a command of Wine's in that prefix, as the test itself runs one
  WINEPREFIX="$1" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "${@:2}"
}
# The prefix as Proton leaves it after a game's first start: made by wineboot, with crash
# dialogs off and another program's override, so that user.reg holds more than Wine's defaults.
base="$work/prefix/pfx"
prefixes+=("$base")
mkdir -p "$(dirname "$base")"
wine_in "$base" wineboot -i </dev/null >"$work/wineboot.log" 2>&1
wine_in "$base" wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  </dev/null >/dev/null 2>&1
wine_in "$base" wine reg add 'HKCU\Software\Wine\AppDefaults\Launcher.exe\DllOverrides' /v winmm \
  /d native,builtin /f </dev/null >/dev/null 2>&1
wine_in "$base" wineserver -w
if [ ! -f "$base/user.reg" ]; then
  echo "FAIL  wineboot made no prefix in $base:"
  tail -20 "$work/wineboot.log"
  exit 1
fi

# A copy of the prefix for one game: the system folder's files as links to the made prefix's
# (Wine only reads them), everything else copied.
copy_prefix() { # <to>
  mkdir -p "$1"
  tar -C "$base" --exclude=./drive_c/windows/system32 -cf - . | tar -C "$1" -xf -
  cp -al "$base/drive_c/windows/system32" "$1/drive_c/windows/system32"
  prefixes+=("$1")
}

# ---- Steam's files, as Steam writes them (tabs, quoted keys and values) --------------------
vdf_text() { # <text>: the text as a KeyValues string's contents ('\' and '"' escaped)
  local text="${1//\\/\\\\}"
  printf '%s' "${text//\"/\\\"}"
}
write_library_list() { # <steam folder> <library path...>
  local root="$1" i=0 path
  mkdir -p "$root/steamapps"
  {
    printf '"libraryfolders"\n{\n'
    for path in "${@:2}"; do
      printf '\t"%s"\n\t{\n\t\t"path"\t\t"%s"\n\t\t"label"\t\t"%s"\n' "$i" "$(vdf_text "$path")" \
        "$([ "$i" = 0 ] && echo "" || echo "SD card")"
      printf '\t\t"contentid"\t\t"4386213466934327%03d"\n\t\t"totalsize"\t\t"0"\n' "$i"
      printf '\t\t"update_clean_bytes_tally"\t\t"0"\n\t\t"time_last_update_corruption"\t\t"0"\n'
      printf '\t\t"apps"\n\t\t{\n\t\t}\n\t}\n'
      i=$((i + 1))
    done
    printf '}\n'
  } >"$root/steamapps/libraryfolders.vdf"
}
# A game in a library: its manifest, its folder with the executable and a readme of its own, and
# its prefix.
add_game() { # <library> <appid> <name> <installdir> <host> <exe name>
  local lib="$1" appid="$2"
  mkdir -p "$lib/steamapps/common/$4"
  printf '"AppState"\n{\n\t"appid"\t\t"%s"\n\t"universe"\t\t"1"\n\t"name"\t\t"%s"\n' "$appid" "$3" \
    >"$lib/steamapps/appmanifest_$appid.acf"
  printf '\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"%s"\n\t"LastUpdated"\t\t"1700000000"\n' "$4" \
    >>"$lib/steamapps/appmanifest_$appid.acf"
  printf '\t"SizeOnDisk"\t\t"1048576"\n\t"buildid"\t\t"1"\n}\n' >>"$lib/steamapps/appmanifest_$appid.acf"
  cp "$5" "$lib/steamapps/common/$4/$6"
  printf 'The game'"'"'s own readme.\r\n' >"$lib/steamapps/common/$4/README.txt"
  copy_prefix "$lib/steamapps/compatdata/$appid/pfx"
}
write_tool_mapping() { # <steam folder> <appid>...: each app, and the default, to proton_9
  local root="$1" appid
  mkdir -p "$root/config"
  {
    printf '"InstallConfigStore"\n{\n\t"Software"\n\t{\n\t\t"Valve"\n\t\t{\n\t\t\t"Steam"\n\t\t\t{\n'
    printf '\t\t\t\t"AutoUpdateWindowEnabled"\t\t"0"\n\t\t\t\t"CompatToolMapping"\n\t\t\t\t{\n'
    for appid in 0 "${@:2}"; do
      printf '\t\t\t\t\t"%s"\n\t\t\t\t\t{\n\t\t\t\t\t\t"name"\t\t"proton_9"\n' "$appid"
      printf '\t\t\t\t\t\t"config"\t\t""\n\t\t\t\t\t\t"priority"\t\t"%s"\n\t\t\t\t\t}\n' \
        "$([ "$appid" = 0 ] && echo 75 || echo 250)"
    done
    printf '\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n'
  } >"$root/config/config.vdf"
}
write_launch_options() { # <steam folder> <account> <appid=options>...
  local root="$1" entry
  mkdir -p "$root/userdata/$2/config"
  {
    printf '"UserLocalConfigStore"\n{\n\t"Software"\n\t{\n\t\t"Valve"\n\t\t{\n\t\t\t"Steam"\n\t\t\t{\n'
    printf '\t\t\t\t"apps"\n\t\t\t\t{\n'
    for entry in "${@:3}"; do
      printf '\t\t\t\t\t"%s"\n\t\t\t\t\t{\n\t\t\t\t\t\t"LastPlayed"\t\t"1700000000"\n' "${entry%%=*}"
      printf '\t\t\t\t\t\t"LaunchOptions"\t\t"%s"\n\t\t\t\t\t}\n' "$(vdf_text "${entry#*=}")"
    done
    printf '\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n'
  } >"$root/userdata/$2/config/localconfig.vdf"
}
# The release copied into a game's folder by hand: the loader (dinput8.dll, or another name from
# loaders/) and scripts/ with the plug-in and its settings.
copy_release_by_hand() { # <game folder> [<loader name>]
  local name="${2:-dinput8}"
  if [ "$name" = dinput8 ]; then cp "$release/dinput8.dll" "$1/"; else cp "$release/loaders/$name.dll" "$1/"; fi
  cp -r "$release/scripts" "$1/"
}

# ---- One case's home: Steam's folder, its library and a second one --------------------------
# Sets: c (the case's folder), home, steam (Steam's own folder), sd (the SD card's library).
new_case() { # <name> [flatpak]
  c="$work/cases/$1"
  home="$c/home"
  sd="$c/run/media/mmcblk0p1/SteamLibrary"
  if [ "${2:-}" = flatpak ]; then
    steam="$home/.var/app/com.valvesoftware.Steam/.local/share/Steam"
    mkdir -p "$steam"
  else
    steam="$home/.local/share/Steam"
    mkdir -p "$steam" "$home/.steam"
    ln -s "$steam" "$home/.steam/steam"
  fi
  mkdir -p "$sd/steamapps"
  write_library_list "$steam" "$steam" "$sd"
}

# The checker from the unzipped release, as a player runs it there: only HOME and PATH.
# Sets: status (its exit status). Its standard output goes to <output>, its errors to <output>.err.
checker() { # <output> <argument...>
  (cd "$release" && env -i HOME="$home" PATH="$PATH" ./anyaspect-check "${@:2}") >"$1" 2>"$1.err"
  status=$?
}

# The game as Proton starts it. <game folder> <exe> <compatdata> <overrides> <output> [VAR=value...]
play() {
  (cd "$1" && env WINEPREFIX="$3/pfx" STEAM_COMPAT_DATA_PATH="$3" WINEARCH=win32 WINEDEBUG=-all \
    WINEDLLOVERRIDES="$4" "${@:6}" wine "$1/$2" 1920 1080 </dev/null >"$5" 2>"$5.err")
}
stop_server() { # <prefix>: waits until its Wine server has ended
  WINEPREFIX="$1" wineserver -w
}

# Every file and folder below a folder, with each file's hash.
folder_image() { # <folder>
  (cd "$1" && find . -mindepth 1 -printf '%y %p\n' | LC_ALL=C sort &&
    find . -type f -exec sha256sum {} + | LC_ALL=C sort -k2)
}
expect_same_folder() { # <case> <what> <image before> <folder>
  local now
  now="$(folder_image "$4")"
  [ "$3" = "$now" ] || fail "$1" "$2: the game's folder differs from before (< before, > now): $(diff <(echo "$3") <(echo "$now") | grep '^[<>]' | head -8 | tr '\n' ' ')"
}
# user.reg without the keys that the install of <exe> may write (AppDefaults\<exe> and the
# store of shared overrides, Software\AnyAspect), each an empty line, its header and its lines.
user_reg_rest() { # <user.reg> <exe>
  awk -v exe="$2" '
    # The header names the key, or a key below it.
    function below(header, key,   after) {
      after = substr(header, length(key) + 1, 1)
      return index(header, key) == 1 && (after == "]" || after == "\\")
    }
    { line[NR] = $0 }
    END {
      game = tolower("[Software\\\\Wine\\\\AppDefaults\\\\" exe)
      store = tolower("[Software\\\\AnyAspect")
      for (i = 1; i <= NR; i++) {
        if (line[i] == "" && i < NR && substr(line[i + 1], 1, 1) == "[") {
          h = tolower(line[i + 1])
          skip = below(h, game) || below(h, store)
        }
        if (!skip) print line[i]
      }
    }' "$1"
}
reg_value() { # <prefix> <key> <value name>: the value as Wine reads it, or "<absent>"
  local out
  out="$(wine_in "$1" wine reg query "$2" /v "$3" </dev/null 2>/dev/null | tr -d '\r' |
    awk -v n="$3" 'tolower($1) == tolower(n) { $1 = ""; $2 = ""; sub(/^  */, ""); print; exit }')"
  echo "${out:-<absent>}"
}

# ---- The cases ------------------------------------------------------------------------------
# The games: the host that imports dinput8 in Steam's own library, the one that imports d3d9
# in the SD card's.
appid=2000100
exe=HorPlus.exe
d3d9_appid=2000200
d3d9_exe=HorPlusD3D.exe
overrides_key="HKCU\\Software\\Wine\\AppDefaults\\$exe\\DllOverrides"

# The dinput8 game in Steam's own library with these launch options for account 1001.
# Sets: game (its folder), data (its compatdata folder), pfx (its prefix).
dinput8_case() { # <name> <launch options> [flatpak]
  new_case "$1" "${3:-}"
  add_game "$steam" "$appid" "Hor Plus" "Hor Plus" "$dinput8_game" "$exe"
  write_tool_mapping "$steam" "$appid"
  write_launch_options "$steam" 1001 "$appid=$2"
  game="$steam/steamapps/common/Hor Plus"
  data="$steam/steamapps/compatdata/$appid"
  pfx="$data/pfx"
}

# The index of the game with this app id in the list's "games", or "" when it is not listed.
listed_index() { # <JSON file> <appid>
  local count i
  count="$(json "$1" games.#)"
  [[ "$count" =~ ^[0-9]+$ ]] || return 0
  for ((i = 0; i < count; i++)); do
    if [ "$(json "$1" "games.$i.appid")" = "$2" ]; then
      echo "$i"
      return 0
    fi
  done
}

# The list (--json with no game) holds the game, and its answer agrees with the game's run.
expect_listed() { # <case> <appid> <expected status> <game output>
  checker "$c/list.json" --json
  local at
  at="$(listed_index "$c/list.json" "$2")"
  if [ -z "$at" ]; then
    fail "$1" "the list (--json) has no game $2: $(head -c 600 "$c/list.json" | tr '\n' ' ')"
  else
    expect_answer_and_game "$1: the list's answer" "$c/list.json" "games.$at.answer" "$3" "$4"
  fi
}

# --install into a clean game folder and --uninstall, with the game started as Proton starts it
# before, in between and after. <previous> is the prefix's own value for dinput8 before the
# install ("" for none), which the uninstall must give back.
install_round_trip() { # <name> <launch options> <Proton's WINEDLLOVERRIDES> <previous>
  local name="$1" overrides="$3" previous="$4" before="$failures"
  dinput8_case "$name" "$2"
  if [ -n "$previous" ]; then
    wine_in "$pfx" wine reg add "$overrides_key" /v dinput8 /d "$previous" /f </dev/null >/dev/null 2>&1
  fi
  local expected_previous="${previous:-<absent>}"

  checker "$c/before.json" --json "$appid"
  play "$game" "$exe" "$data" "$overrides" "$c/before.txt"
  expect_answer_and_game "$name, before the install" "$c/before.json" answer not-loaded "$c/before.txt"
  expect_windows_checker_agrees "$name, before the install" "$c/before.json" answer "$game" "$exe" "$data" "$overrides"
  # The first thing to do is the one-step install, as this build runs it.
  local first_action
  first_action="$(json "$c/before.json" answer.actions.0)"
  case "$first_action" in
    *"./anyaspect-check --install $appid "*) ;;
    *) fail "$name" "answer.actions.0: expected the install line ./anyaspect-check --install $appid, got: $first_action" ;;
  esac

  # Installed and taken out again with no program of the prefix in between: user.reg keeps
  # every other byte, then is as it was.
  stop_server "$pfx"
  local folder_before
  folder_before="$(folder_image "$game")"
  cp "$pfx/user.reg" "$c/user.reg.before"
  checker "$c/install.txt" --install "$appid"
  expect_eq "$name" "--install exit status ($(head -c 600 "$c/install.txt" "$c/install.txt.err" | tr '\n' ' '))" 0 "$status"
  if ! cmp -s <(user_reg_rest "$c/user.reg.before" "$exe") <(user_reg_rest "$pfx/user.reg" "$exe"); then
    fail "$name" "--install changed user.reg outside AppDefaults\\$exe and Software\\AnyAspect: $(diff <(user_reg_rest "$c/user.reg.before" "$exe") <(user_reg_rest "$pfx/user.reg" "$exe") | head -6 | tr '\n' ' ')"
  fi
  grep -qiF "[Software\\\\Wine\\\\AppDefaults\\\\$exe\\\\DllOverrides]" "$pfx/user.reg" ||
    fail "$name" "--install: user.reg has no key AppDefaults\\$exe\\DllOverrides"
  checker "$c/uninstall.txt" --uninstall "$appid"
  expect_eq "$name" "--uninstall exit status ($(head -c 600 "$c/uninstall.txt" "$c/uninstall.txt.err" | tr '\n' ' '))" 0 "$status"
  cmp -s "$c/user.reg.before" "$pfx/user.reg" ||
    fail "$name" "--uninstall with no program of the prefix run since the install: user.reg differs from before: $(diff "$c/user.reg.before" "$pfx/user.reg" | head -6 | tr '\n' ' ')"
  expect_same_folder "$name" "--uninstall" "$folder_before" "$game"

  # Installed again: Wine reads the override, the game runs with it as the answer says.
  checker "$c/install-again.txt" --install "$appid"
  expect_eq "$name" "second --install exit status" 0 "$status"
  expect_eq "$name" "dinput8 in $overrides_key, as Wine reads it after --install" native,builtin \
    "$(reg_value "$pfx" "$overrides_key" dinput8)"
  checker "$c/installed.json" --json "$appid"
  play "$game" "$exe" "$data" "$overrides" "$c/installed.txt"
  expect_answer_and_game "$name, installed" "$c/installed.json" answer ready "$c/installed.txt"
  expect_windows_checker_agrees "$name, installed" "$c/installed.json" answer "$game" "$exe" "$data" "$overrides"

  # Taken out after the game ran (Wine has rewritten user.reg meanwhile): the folder as before,
  # the prefix's value as before.
  stop_server "$pfx"
  checker "$c/uninstall-again.txt" --uninstall "$appid"
  expect_eq "$name" "--uninstall after the game ran, exit status" 0 "$status"
  expect_same_folder "$name" "the second --uninstall" "$folder_before" "$game"
  expect_eq "$name" "dinput8 in $overrides_key after --uninstall, as Wine reads it" "$expected_previous" \
    "$(reg_value "$pfx" "$overrides_key" dinput8)"
  checker "$c/after.json" --json "$appid"
  play "$game" "$exe" "$data" "$overrides" "$c/after.txt"
  expect_answer_and_game "$name, uninstalled" "$c/after.json" answer not-loaded "$c/after.txt"
  stop_server "$pfx"
  [ "$failures" != "$before" ] ||
    echo "ok    $name: installed and uninstalled, user.reg and the folder as before, the value ${expected_previous} back"
}

# No launch options: Proton gives the game Wine's own dinput8 until the install's override.
install_round_trip "no launch options" "" "$proton_dxvk" ""
# Launch options that hold another mod's override (winmm), and a value of the player's own for
# dinput8 in the prefix: the registry's dinput8 acts beside the launch options' winmm, and the
# uninstall gives the player's value back.
install_round_trip "another mod's override in the launch options" \
  'WINEDLLOVERRIDES="winmm=n,b" %command%' "winmm=n,b;$proton_dxvk" builtin

# A program of the game's prefix runs (the game, held open): the install is refused with
# nothing changed, neither the folder nor user.reg.
name="the prefix's Wine server running"
before="$failures"
dinput8_case "$name" ""
stop_server "$pfx"
folder_before="$(folder_image "$game")"
cp "$pfx/user.reg" "$c/user.reg.before"
mkfifo "$c/hold"
(cd "$game" && env WINEPREFIX="$pfx" STEAM_COMPAT_DATA_PATH="$data" WINEARCH=win32 WINEDEBUG=-all \
  WINEDLLOVERRIDES="$proton_dxvk" wine "$game/$exe" 1920 1080 hold <"$c/hold" >"$c/held.txt" 2>&1) &
held_game=$!
exec {hold}>"$c/hold"
for _ in $(seq 600); do
  [ "$(value "$c/held.txt" held)" = 1 ] && break
  sleep 0.1
done
expect_eq "$name" "the held game's held" 1 "$(value "$c/held.txt" held)"
checker "$c/install.txt" --install "$appid"
expect_eq "$name" "--install exit status" 5 "$status"
grep -qi "close the game" "$c/install.txt" "$c/install.txt.err" ||
  fail "$name" "--install does not say to close the game: $(head -c 600 "$c/install.txt" | tr '\n' ' ')"
exec {hold}>&-
wait "$held_game"
expect_same_folder "$name" "a refused --install" "$folder_before" "$game"
cmp -s "$c/user.reg.before" "$pfx/user.reg" ||
  fail "$name" "a refused --install changed user.reg: $(diff "$c/user.reg.before" "$pfx/user.reg" | head -6 | tr '\n' ' ')"
stop_server "$pfx"
[ "$failures" != "$before" ] || echo "ok    $name: --install refused (exit status 5), the folder and user.reg as before"

# The d3d9 game on the SD card, its loader copied by hand: under DXVK (Proton's default) Proton
# itself makes d3d9 native, so the loader is loaded with no launch option; with
# PROTON_USE_WINED3D=1 the game gets Wine's own d3d9.
name="d3d9 under DXVK and with PROTON_USE_WINED3D=1"
new_case d3d9
add_game "$sd" "$d3d9_appid" "Hor Plus D3D" "Hor Plus D3D" "$d3d9_game" "$d3d9_exe"
write_tool_mapping "$steam" "$d3d9_appid"
game="$sd/steamapps/common/Hor Plus D3D"
data="$sd/steamapps/compatdata/$d3d9_appid"
copy_release_by_hand "$game" d3d9
write_launch_options "$steam" 1001 "$d3d9_appid="
checker "$c/dxvk.json" --json "$d3d9_appid"
play "$game" "$d3d9_exe" "$data" "$proton_dxvk" "$c/dxvk.txt"
expect_answer_and_game "$name: no launch options (DXVK)" "$c/dxvk.json" answer ready "$c/dxvk.txt"
expect_windows_checker_agrees "$name: no launch options (DXVK)" "$c/dxvk.json" answer "$game" "$d3d9_exe" "$data" "$proton_dxvk"
expect_listed "$name: no launch options (DXVK)" "$d3d9_appid" ready "$c/dxvk.txt"
write_launch_options "$steam" 1001 "$d3d9_appid=PROTON_USE_WINED3D=1 %command%"
checker "$c/wined3d.json" --json "$d3d9_appid"
play "$game" "$d3d9_exe" "$data" "$proton_wined3d" "$c/wined3d.txt" PROTON_USE_WINED3D=1
expect_answer_and_game "$name: PROTON_USE_WINED3D=1" "$c/wined3d.json" answer not-loaded "$c/wined3d.txt"
expect_windows_checker_agrees "$name: PROTON_USE_WINED3D=1" "$c/wined3d.json" answer "$game" "$d3d9_exe" "$data" "$proton_wined3d"
stop_server "$data/pfx"

# Steam as the Flatpak installs it, and no other: the game found there, its settings file
# (the intro played, a wider view) as the game reads it.
name="the Flatpak's Steam alone"
dinput8_case "$name" 'WINEDLLOVERRIDES="dinput8=n,b" %command%' flatpak
copy_release_by_hand "$game"
printf '[MAIN]\r\nSkipIntro=0\r\nFOVFactor=1.5\r\n' >"$game/scripts/anyaspect.ini"
[ ! -e "$home/.steam" ] && [ ! -e "$home/.local/share/Steam" ] || fail "$name" "the home has another Steam folder"
checker "$c/answer.json" --json "hor plus"
play "$game" "$exe" "$data" "dinput8=n,b;$proton_dxvk" "$c/game.txt"
expect_answer_and_game "$name" "$c/answer.json" answer ready "$c/game.txt"
expect_windows_checker_agrees "$name" "$c/answer.json" answer "$game" "$exe" "$data" "dinput8=n,b;$proton_dxvk"
expect_listed "$name" "$appid" ready "$c/game.txt"
stop_server "$pfx"

# libraryfolders.vdf cut off inside the SD card's path (a full disk, a crash while Steam wrote
# it): the checker names the file and the line where reading stopped, and still answers for the
# game in Steam's own folder (always a library) as the game then runs.
name="an unreadable libraryfolders.vdf"
dinput8_case "$name" 'WINEDLLOVERRIDES="dinput8=n,b" %command%'
copy_release_by_hand "$game"
add_game "$sd" "$d3d9_appid" "Hor Plus D3D" "Hor Plus D3D" "$d3d9_game" "$d3d9_exe"
list="$steam/steamapps/libraryfolders.vdf"
cut_line="$(grep -n '"path"' "$list" | sed -n 2p | cut -d: -f1)"
{
  head -n $((cut_line - 1)) "$list"
  sed -n "${cut_line}p" "$list" | head -c 20
} >"$c/cut.vdf"
mv "$c/cut.vdf" "$list"
checker "$c/list.txt"
grep -q "libraryfolders.vdf.*line $cut_line\b" "$c/list.txt" "$c/list.txt.err" ||
  fail "$name" "the list does not name libraryfolders.vdf with line $cut_line: $(cat "$c/list.txt" "$c/list.txt.err" | head -c 800 | tr '\n' ' ')"
checker "$c/answer.json" --json "$appid"
play "$game" "$exe" "$data" "dinput8=n,b;$proton_dxvk" "$c/game.txt"
expect_answer_and_game "$name: the game in Steam's own folder" "$c/answer.json" answer ready "$c/game.txt"
expect_listed "$name" "$appid" ready "$c/game.txt"
expect_eq "$name" "the list's game on the SD card (its library unknown)" "" "$(listed_index "$c/list.json" "$d3d9_appid")"
# An install meanwhile: done, or refused with nothing changed, and never said to have changed
# nothing when it did.
stop_server "$pfx"
folder_before="$(folder_image "$game")"
cp "$pfx/user.reg" "$c/user.reg.before"
checker "$c/install.txt" --install "$appid"
if [ "$status" = 0 ]; then
  # Its launch options' dinput8=n,b load the loader with no registry override, not DXVK.
  grep -q "launch options already make Wine load dinput8.dll" "$c/install.txt" ||
    fail "$name" "--install does not say that the launch options load dinput8.dll: $(grep -i "override" "$c/install.txt" | head -3 | tr '\n' ' ')"
  ! grep -qi "nothing was changed" "$c/install.txt" "$c/install.txt.err" ||
    fail "$name" "--install was done (exit status 0) and says nothing was changed: $(grep -hi "nothing was changed" "$c/install.txt" "$c/install.txt.err" | head -2 | tr '\n' ' ')"
else
  expect_eq "$name" "--install exit status (not done)" 5 "$status"
  expect_same_folder "$name" "a refused --install" "$folder_before" "$game"
  cmp -s "$c/user.reg.before" "$pfx/user.reg" || fail "$name" "a refused --install changed user.reg"
fi

# Two accounts with launch options of their own for the game: the checker judges each (the
# document's "launches", each with its accounts and answer) and each answer is what the game
# does when that account starts it; the hand-copied release is loaded only under the account
# whose launch options give the override.
name="two accounts with different launch options"
dinput8_case "$name" ""
copy_release_by_hand "$game"
write_launch_options "$steam" 1002 "$appid=WINEDLLOVERRIDES=\"dinput8=n,b\" %command%"
checker "$c/answer.json" --json "$appid"
launch_of() { # <JSON file> <account>: the index of the launch that account has, or ""
  local count i
  count="$(json "$1" launches.#)"
  [[ "$count" =~ ^[0-9]+$ ]] || return 0
  for ((i = 0; i < count; i++)); do
    if json "$1" "launches.$i.accounts" | grep -q "\"$2\""; then
      echo "$i"
      return 0
    fi
  done
}
for account in 1001:not-loaded:"$proton_dxvk" 1002:ready:"dinput8=n,b;$proton_dxvk"; do
  IFS=: read -r number expected overrides <<<"$account"
  at="$(launch_of "$c/answer.json" "$number")"
  play "$game" "$exe" "$data" "$overrides" "$c/game-$number.txt"
  if [ -z "$at" ]; then
    fail "$name" "no launch of account $number in the answer's \"launches\": $(json "$c/answer.json" launches | head -c 600)"
  else
    expect_answer_and_game "$name: account $number" "$c/answer.json" "launches.$at.answer" "$expected" "$c/game-$number.txt"
    expect_windows_checker_agrees "$name: account $number" "$c/answer.json" "launches.$at.answer" "$game" "$exe" "$data" "$overrides"
  fi
done
expect_eq "$name" "the launches judged" 2 "$(json "$c/answer.json" launches.#)"
stop_server "$pfx"

# Launch options that make dinput8 Wine's own (dinput8=b): no registry value wins over them.
# The install says so and gives the launch options to paste instead; the answer is "not loaded"
# as the game runs with the old options, and "ready" once the player pasted the new ones, as
# the game then runs (Proton's entries after their WINEDLLOVERRIDES).
name="launch options that make the loader Wine's own"
dinput8_case "$name" 'WINEDLLOVERRIDES="dinput8=b" %command%'
stop_server "$pfx"
checker "$c/install.txt" --install "$appid"
install_status="$status"
advised="$(grep -o 'WINEDLLOVERRIDES="[^"]*" %command%' "$c/install.txt" | tail -1)"
[ -n "$advised" ] ||
  fail "$name" "--install (exit status $install_status) gives no launch options to paste: $(head -c 800 "$c/install.txt" | tr '\n' ' ')"
checker "$c/before.json" --json "$appid"
play "$game" "$exe" "$data" "dinput8=b;$proton_dxvk" "$c/before.txt"
expect_answer_and_game "$name: the old launch options" "$c/before.json" answer not-loaded "$c/before.txt"
if [ -n "$advised" ]; then
  write_launch_options "$steam" 1001 "$appid=$advised"
  advised_value="${advised#WINEDLLOVERRIDES=\"}"
  advised_value="${advised_value%%\"*}"
  checker "$c/pasted.json" --json "$appid"
  play "$game" "$exe" "$data" "$advised_value;$proton_dxvk" "$c/pasted.txt"
  expect_answer_and_game "$name: the advised launch options ($advised)" "$c/pasted.json" answer ready "$c/pasted.txt"
fi
stop_server "$pfx"

if [ "$failures" != 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "every answer of the Linux checker was what the game did under Proton's overrides"
