#!/usr/bin/env bash
# Start time of the tool under Wine: from starting `wine dist/Kivorra.exe`
# to its editor window being mapped on the X display, against
#  - the same-windows program (build/win/bench/start/same_windows.exe): a
#    plain program that creates the same editor windows from the same form
#    data, with the same manifest, and nothing else;
#  - the bare window (build/win/fixtures/minimal_window.exe).
# The three run in turn, in a rotating order, RUNS rounds, so that the
# machine's load hits all of them alike; each start is timed by map_watch,
# which waits for the window's X map event (no polling) and reads the
# process's peak resident size (VmHWM) and the processor time of its
# threads at that moment. Prints each program's median with its minimum and
# maximum, and Kivorra.exe's ratio to both. The processor time shows less
# of the machine's load than the elapsed time, but leaves out what the
# wineserver, the desktop process and the X server do for the program.
# A measurement for the notes, not a test.
#
#   scripts/measure-start.sh [--no-build] [--phases] [RUNS]
#     --no-build  use what is built (default: scripts/build.sh first)
#     --phases    then RUNS traced starts of Kivorra.exe and of the
#                 same-windows program (Wine's debug timestamps, the
#                 libraries loaded, the file calls, and the runtime's trace
#                 with its clock), and the phase table made from them;
#                 tracing slows every phase a little
# RUNS defaults to 7. Uses the tree's Wine prefix with one wineserver kept
# running across the runs, so that no start pays for the server's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
dist="${KV_DIST_DIR:-$root/dist}"
runs=7 do_build=1 phases=0
for arg in "$@"; do
  case "$arg" in
    --no-build) do_build=0 ;;
    --phases) phases=1 ;;
    *[!0-9]* | "") echo "usage: scripts/measure-start.sh [--no-build] [--phases] [RUNS]" >&2; exit 2 ;;
    *) runs="$arg" ;;
  esac
done
export LC_ALL=C.UTF-8

eval "$("$root/scripts/setup.sh" --wine "$build")"
private_display="${KV_STARTED_XVFB:-}"
server_pid="" work="$(mktemp -d)"
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if [ -n "$private_display" ]; then kill "$private_display" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
if [ "$do_build" = 1 ]; then
  "$root/scripts/build.sh" >"$build/build.log" 2>&1 || { echo "build failed: see $build/build.log"; exit 1; }
fi

watch="$build/host/tests/bench/start/map_watch"
names=(Kivorra.exe same-windows bare-window)
exes=("$dist/Kivorra.exe" "$build/win/bench/start/same_windows.exe" "$build/win/fixtures/minimal_window.exe")
titles=('数据生成器' '数据生成器' 'kv-minimal')
for f in "$watch" "${exes[@]}"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "missing $f: build both trees first (scripts/build.sh)"; exit 1; }
done

# A server that is already running for the prefix stays; this one then ends at once.
wineserver -f -p &
server_pid=$!

# One start of program i: "MILLISECONDS PEAK_KIB CPU_MS STARTED MAPPED".
start_once() {
  local i="$1"
  "$watch" --timeout 120 "${titles[$i]}" -- wine "${exes[$i]}" 2>>"$work/wine.log"
}

load() { cut -d' ' -f1-3 /proc/loadavg; }
# "MEDIAN MIN MAX" of the numbers on stdin, printed with FORMAT.
summary() {
  sort -n | awk -v f="$1" '{ v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf f " " f " " f "\n", m, v[1], v[NR] }'
}

echo "load average (1, 5, 15 min) before: $(load)"
# A first start of each warms the file cache and the emulator's own files.
for i in 0 1 2; do start_once "$i" >/dev/null; done

for ((round = 0; round < runs; round++)); do
  for k in 0 1 2; do
    i=$(((round + k) % 3))
    read -r ms kib cpu _ < <(start_once "$i")
    echo "$ms" >>"$work/time.$i"
    echo "$kib" >>"$work/peak.$i"
    echo "$cpu" >>"$work/cpu.$i"
  done
  # The ratio within the round, where the load was the same for both.
  paste -d' ' <(tail -n1 "$work/time.0") <(tail -n1 "$work/time.1") |
    awk '{ printf "%.4f\n", $1 / $2 }' >>"$work/pair"
done
echo "load average (1, 5, 15 min) after:  $(load)"

echo
printf '%-13s %10s %6s %6s  %-26s %s\n' program "median ms" min max "processor ms (min-max)" \
  "VmHWM KiB (min-max)"
for i in 0 1 2; do
  read -r m lo hi < <(summary %.0f <"$work/time.$i")
  read -r c clo chi < <(summary %.0f <"$work/cpu.$i")
  read -r pk plo phi < <(summary %.0f <"$work/peak.$i")
  printf '%-13s %10s %6s %6s  %-26s %s\n' "${names[$i]}" "$m" "$lo" "$hi" "$c ($clo-$chi)" \
    "$pk ($plo-$phi)"
  echo "$m" >"$work/time_median.$i"
  echo "$lo" >"$work/time_min.$i"
  echo "$c" >"$work/cpu_median.$i"
  echo "$pk" >"$work/peak_median.$i"
done
echo "$runs runs each, in rotating order; every start in ms:"
for i in 0 1 2; do echo "  ${names[$i]}: $(tr '\n' ' ' <"$work/time.$i")"; done
# ratio WHAT A B: program A's WHAT (time_median, time_min, cpu_median, peak_median) over B's.
ratio() { awk -v a="$(cat "$work/$1.$2")" -v b="$(cat "$work/$1.$3")" 'BEGIN { printf "%.2f", a / b }'; }
read -r pm plo phi < <(summary %.2f <"$work/pair")
echo
echo "Kivorra.exe / same-windows program: $(ratio time_median 0 1) (goal: at most 1.10)"
echo "  within a round: median $pm, min $plo, max $phi; fastest starts: $(ratio time_min 0 1)"
echo "  processor time $(ratio cpu_median 0 1); VmHWM $(ratio peak_median 0 1)"
echo "Kivorra.exe / bare window: $(ratio time_median 0 2); processor time $(ratio cpu_median 0 2)"
echo "same-windows program / bare window: $(ratio time_median 1 2); processor time $(ratio cpu_median 1 2)"

[ "$phases" = 1 ] || exit 0

# One traced start of program i into folder DIR: wine.log (Wine's debug
# lines, each with its timestamp and process), runtime.txt (the runtime's
# trace with its clock) and watch.txt (map_watch's line).
traced_start() {
  local i="$1" dir="$2"
  mkdir -p "$dir"
  KV_RUNTIME_TRACE="$(winepath -w "$dir/runtime.txt" 2>/dev/null)" KV_RUNTIME_TRACE_CLOCK=1 \
    WINEDEBUG=+pid,+timestamp,+loaddll,+file \
    "$watch" --timeout 300 --linger 2 "${titles[$i]}" -- sh -c 'exec wine "$1" 2>"$2"' sh "${exes[$i]}" \
    "$dir/wine.log" >"$dir/watch.txt"
}
echo
echo "load average (1, 5, 15 min) before the traced starts: $(load)"
for ((round = 0; round < runs; round++)); do
  for k in 0 1; do
    i=$(((round + k) % 2))
    traced_start "$i" "$work/traced.$i.$round"
  done
done
echo "load average (1, 5, 15 min) after:  $(load)"
echo
"$root/tests/bench/start/start_phases.py" kivorra "$work"/traced.0.* -- anchor "$work"/traced.1.*
