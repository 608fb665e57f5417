#!/usr/bin/env bash
# The demonstration: the test host under Wine at four resolutions, without and with the plug-in
# (installed with its shipped settings file), as a table of what the host then draws with. Every
# column is decoded from the host's own printed observations (singles printed as their bits).
# Run from the repository root with the windows preset built and the Wine session started;
# ./build.sh does both.
set -euo pipefail

build=build/windows
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/without" "$work/with"
for folder in without with; do
  cp "$build/tests/host/host_formA.exe" "$work/$folder/host.exe"
done
cp "$build/anyaspect.asi" package/anyaspect.ini "$work/with/"

# One "run <folder> <width> <height>" line, then the host's key=value output.
for size in "1280 1024" "1920 1080" "2560 1080" "5760 1080"; do
  for folder in without with; do
    echo "run $folder $size"
    # shellcheck disable=SC2086  # the size is two arguments
    cmake/wine-run.sh "$work/$folder/host.exe" $size | tr -d '\r'
  done
done | awk '
  # The single whose bits are the text "0xXXXXXXXX".
  function single(text,    bits, i, sign, exponent, fraction) {
    bits = 0
    for (i = 3; i <= length(text); ++i) bits = bits * 16 + index("0123456789ABCDEF", substr(text, i, 1)) - 1
    sign = bits >= 2^31 ? -1 : 1
    if (sign < 0) bits -= 2^31
    exponent = int(bits / 2^23)
    fraction = bits - exponent * 2^23
    if (exponent == 0) return sign * fraction * 2^-149
    return sign * (1 + fraction / 2^23) * 2^(exponent - 127)
  }
  function row(    fov) {
    # The FOV site multiplies the host view angle (fov_product / fov_unit) by fov_unit. The
    # plug-in makes that a conversion to radians of the widened angle; without it the host keeps
    # its own angle at every aspect ratio.
    if (folder == "with") fov = single(v["fov_product"]) * 180 / 3.14159265358979
    else fov = single(v["fov_product"]) / single(v["fov_unit"])
    printf "%-11s %-8s %7.4f %12.9f %10.4f %9.2f   %s x %s\n", v["width"] "x" v["height"], folder,
      v["width"] / v["height"], single(v["fld_0"]), single(v["offset"]), fov,
      single(v["item1_pair_first"]), single(v["item1_pair_second"])
  }
  BEGIN {
    print "The test host under Wine, without and with the plug-in:"
    printf "%-11s %-8s %7s %12s %10s %9s   %s\n", "resolution", "plug-in", "aspect", "h. scale",
      "h. offset", "h. FOV", "item drawn"
  }
  $1 == "run" { if (folder != "") row(); folder = $2; delete v; next }
  { split($0, kv, "="); v[kv[1]] = kv[2] }
  END {
    row()
    print "h. scale: the horizontal factor the host multiplies by (its own: 1/512). h. offset: the"
    print "horizontal offset it loads (its own: 8). h. FOV: the horizontal field of view in degrees"
    print "(the host alone keeps 90 at every aspect ratio). item drawn: the size pair drawn for"
    print "item 3 (stored as 103 x 1003) by the first item call, whose scale argument is 1.5."
  }'
