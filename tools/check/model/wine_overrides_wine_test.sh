#!/usr/bin/env bash
# The checker's judgement of WINEDLLOVERRIDES against what Wine's loader does: for each text,
# wine_overrides_probe.exe (started as every Windows test is, in the project's prefix, with the
# text after Wine's own "mscoree,mshtml=") judges it with the model and loads dinput8.dll from
# its folder, where a DLL of the test's own lies; the two must agree. Covers a name listed
# twice (the last entry counts), "*name" before "name", a disabled name and Proton's
# composition.
#   wine_overrides_wine_test.sh <wine_overrides_probe.exe> <cmake/wine-run.sh>
set -u
probe="$1"
run="$2"
cases=(
  ""
  "dinput8=n,b"
  "dinput8=b"
  "dinput8=n,b;dinput8=b"
  "dinput8=b;dinput8=n,b"
  "dinput8=n,b;*dinput8=b"
  "*dinput8=b;dinput8=n,b"
  "dinput8,dinput8=b;dinput8=n"
  "dinput8=n;dinput8,dsound=b"
  "DInput8=Native"
  "dinput8=n;dinput8="
  "dinput8=n,b;steam.exe=b;dotnetfx35.exe=b;dotnetfx35setup.exe=b;beclient.dll=b,n;beclient_x64.dll=b,n;d3d11=n;d3d10core=n;d3d9=n;dxgi=n;d3d12=n;d3d12core=n"
  "dinput8=b;steam.exe=b;d3d9=n"
)
failures=0
for overrides in "${cases[@]}"; do
  line="$(ANYASPECT_WINEDLLOVERRIDES="$overrides" "$run" "$probe" | tr -d '\r')"
  read -r said got entry <<<"$line"
  if [ -n "$said" ] && [ "$said" = "$got" ]; then
    echo "ok    WINEDLLOVERRIDES=mscoree,mshtml=;$overrides: $got ($entry)"
  else
    echo "FAIL  WINEDLLOVERRIDES=mscoree,mshtml=;$overrides: the model says ${said:-?}," \
      "Wine loaded ${got:-?} (output: $line)"
    failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ]
