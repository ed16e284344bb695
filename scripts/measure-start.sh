#!/usr/bin/env bash
# Start time of the tool under Wine: from `wine dist/Kivorra.exe` to the
# editor window being mapped, against a minimal window program built with
# the same toolchain and started the same way; median of 5 runs each and
# their ratio. A measurement for the notes, not a test.
#   scripts/measure-start.sh [RUNS]
# Uses the project's Wine prefix with one wineserver kept running across
# the runs, so neither side pays for the server's start.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
dist="${KV_DIST_DIR:-$root/dist}"
runs="${1:-5}"
export LC_ALL=C.UTF-8

eval "$("$root/scripts/setup.sh" --wine "$build")"
private_display="${KV_STARTED_XVFB:-}"
server_pid="" app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  if [ -n "$private_display" ]; then kill "$private_display" 2>/dev/null || true; fi
}
trap cleanup EXIT
"$root/scripts/build.sh" >"$build/build.log" 2>&1 || { echo "build failed: see $build/build.log"; exit 1; }

wineserver -f -p &
server_pid=$!
sleep 1

now() { date +%s.%N; }

# Seconds from starting the program to its window (name pattern) mapped.
time_to_window() {
  local exe="$1" pattern="$2" t0 i
  t0="$(now)"
  wine "$exe" >/dev/null 2>&1 &
  app_pid=$!
  for ((i = 0; i < 6000; i++)); do
    if xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1; then
      awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.3f\n", b - a }'
      kill "$app_pid" 2>/dev/null || true
      wait "$app_pid" 2>/dev/null || true
      app_pid=""
      sleep 0.5
      return
    fi
    kill -0 "$app_pid" 2>/dev/null || { echo "$exe ended before its window appeared" >&2; exit 1; }
    sleep 0.02
  done
  echo "$exe: no window within 120 s" >&2
  exit 1
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() {
  local exe="$1" pattern="$2" label="$3" times="" t i
  time_to_window "$exe" "$pattern" >/dev/null  # a first start warms the file cache
  for ((i = 0; i < runs; i++)); do
    t="$(time_to_window "$exe" "$pattern")"
    times+="$t"$'\n'
  done
  echo "$label: $(echo -n "$times" | tr '\n' ' ')-> median $(echo -n "$times" | median) s" >&2
  echo -n "$times" | median
}

minimal="$(measure "$build/win/fixtures/minimal_window.exe" '^kv-minimal$' "minimal window program")"
if [ ! -e "$dist/Kivorra.exe" ]; then
  echo "Kivorra.exe: not measured, $dist/Kivorra.exe is not built yet"
  exit 0
fi
tool="$(measure "$dist/Kivorra.exe" '数据生成器' "Kivorra.exe editor window")"
awk -v a="$tool" -v b="$minimal" 'BEGIN { printf "start to editor window: %.3f s, minimal program %.3f s, ratio %.2f\n", a, b, a / b }'
