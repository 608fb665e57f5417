#!/usr/bin/env bash
# Runs the benchmarks of both builds (build.sh bench builds them and starts Wine): the pattern
# scan in native-release with Google Benchmark, then the i686 build under Wine. The data is the
# code of the i386 PE DLLs that wine32 installs, concatenated into one synthetic image at run
# time. Then the chained call of the loader, from a folder laid out for it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dlls=""
for dir in /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows; do
  if compgen -G "$dir/*.dll" >/dev/null; then dlls="$dir"; break; fi
done
if [ -z "$dlls" ]; then
  echo "bench: no i386 PE DLLs of wine32 found" >&2
  exit 1
fi
echo "== native-release (Google Benchmark, medians of 5 repetitions)"
"$root/build/native-release/bench/pattern_bench" "$dlls" --benchmark_filter="${BENCH_FILTER:-.}" \
  --benchmark_min_time=0.2 --benchmark_counters_tabular=true
echo "== i686 Windows under Wine"
"$root/cmake/wine-run.sh" "$root/build/windows/bench/pattern_bench.exe" "Z:${dlls//\//\\}"
echo "== i686 Windows under Wine: the whole display patch plan over the same code with a test host's sites"
"$root/cmake/wine-run.sh" "$root/build/windows/bench/display_plan_bench.exe" "Z:${dlls//\//\\}"
echo "== i686 Windows under Wine: a chained call (the loader as dinput8.dll, a wrapper as dinput8.next.dll)"
chain="$(mktemp -d)"
trap 'rm -rf "$chain"' EXIT
cp "$root/build/windows/bench/chain_call_bench.exe" "$chain/"
cp "$root/build/windows/src/loader/proxies/dinput8.dll" "$chain/dinput8.dll"
cp "$root/build/windows/tests/loader/chain/chain-next.dll" "$chain/dinput8.next.dll"
ANYASPECT_WINEDLLOVERRIDES="dinput8=n,b" "$root/cmake/wine-run.sh" "$chain/chain_call_bench.exe"
echo "== i686 Windows under Wine: the start-up call hooks' cost on the host's calls"
"$root/cmake/wine-run.sh" "$root/build/windows/bench/startup_call_bench.exe"
