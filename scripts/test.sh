#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test, in phases:
#   setup            scripts/setup.sh: packages, the i386 emulator, a Wine
#                    prefix and a display
#   sanitized build  build/sanitized (clang, ASan and UBSan; the fuzzers'
#                    coverage in the fuzzed libraries): every library, kvtool,
#                    the sections and the program image, every test, the
#                    fuzz targets and the benchmarks (built, not run)
#   Windows build    build/win (mingw): launcher, runtime libraries, Windows
#                    fixtures, and Kivorra.exe from the sanitized tree's
#                    image, all in build/sanitized/dist
#   Win32 files one by one
#                    build/win-check: the same libraries with each file
#                    compiled on its own (scripts/build.sh win-check)
#   container tests  the label container
#   Wine tests       the label wine: the delivered program under Wine
#   sanitized tests  the label sanitized (the host and emulator unit
#                    tests), in the background from the Windows build on
#   fuzzing          then each fuzz target for its fixed number of inputs
#                    (scripts/fuzz.sh), in the background too
# and at the end one line per phase with its wall time and the processor
# time of its processes (the daemons they start aside).
#
#   scripts/test.sh                     every phase
#   scripts/test.sh --quick             the host tree (g++, optimised: the
#                                       tree scripts/build.sh makes for dist/)
#                                       and the Windows build, and their
#                                       host, emulator and container tests
#                                       (no Wine, sanitizers or fuzzing)
#   scripts/test.sh [--quick] ARGS...   ctest ARGS (e.g. -R payload) select
#                                       the tests in each phase; no fuzzing
# Stops the display server and the wineserver that it started itself.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
export KV_BUILD_DIR="$build"
jobs="${KV_JOBS:-$(nproc)}"
test_jobs="${KV_TEST_JOBS:-$(nproc)}"
# Wine tests wait on the emulator and on the program's windows more than they
# compute: two at a time, whatever the machine (tests/wine/CMakeLists.txt
# says which ones run alone).
wine_jobs="${KV_WINE_JOBS:-2}"

quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi
selection=("$@")

mkdir -p "$build"
# The processor time (user and system, whole seconds) that this shell's
# ended children have used, in $cpu_now: a phase's processes, less the
# daemons they started (the wineserver, the display). `times` runs in this
# shell itself: in a command substitution it would count that subshell's.
read_cpu() {
  local file="$build/.test-times.$BASHPID"
  times >"$file"
  cpu_now="$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, k, /[ms]/)
                            printf "%d", u[1] * 60 + u[2] + k[1] * 60 + k[2] }' "$file")"
  rm -f "$file"
}
phases=()
phase_start=0
phase_cpu=0
begin() {
  phase_start=$SECONDS
  read_cpu
  phase_cpu=$cpu_now
  echo "=== test: $1" >&2
}
phase_line() { printf '%-31s %5d s %6s' "$1" "$2" "${3:+$3 s}"; }
end() {
  read_cpu
  phases+=("$(phase_line "$1" $((SECONDS - phase_start)) $((cpu_now - phase_cpu)))")
}
report() {
  local line
  read_cpu
  echo "test: phases (wall time, processor time):" >&2
  for line in "${phases[@]}"; do echo "  $line" >&2; done
  echo "  $(phase_line total "$SECONDS" "$cpu_now")" >&2
}

sanitized_pid=""
# A process and everything it started, children first.
kill_tree() {
  local child
  for child in $(ps -o pid= --ppid "$1"); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
# Gives a process and everything it started the nice value $1.
renice_tree() {
  local child
  # The parent first: what it starts from now on inherits the value.
  renice -n "$1" -p "$2" >/dev/null 2>&1 || true
  for child in $(ps -o pid= --ppid "$2"); do renice_tree "$1" "$child"; done
}
cleanup() {
  local rc=$?
  if [ -n "$sanitized_pid" ]; then
    kill_tree "$sanitized_pid"
    wait "$sanitized_pid" 2>/dev/null || true
  fi
  if [ "$quick" = 0 ]; then
    wineserver -k 2>/dev/null || true
    if [ -n "${KV_STARTED_XVFB:-}" ]; then kill "$KV_STARTED_XVFB" 2>/dev/null || true; fi
  fi
  report
  exit "$rc"
}
trap cleanup EXIT

begin setup
if [ "$quick" = 1 ]; then
  "$root/scripts/setup.sh" "$build"
else
  eval "$("$root/scripts/setup.sh" --wine "$build")"
  # One wineserver for the whole run: every Wine start is quicker with it.
  wineserver -p 2>/dev/null || true
fi
end setup

if [ "$quick" = 1 ]; then
  begin "host build"
  "$root/scripts/build.sh" host
  end "host build"
  begin "Windows build"
  "$root/scripts/build.sh" win
  end "Windows build"
  begin "host tests"
  ctest --test-dir "$build/host" --output-on-failure -j "$test_jobs" -L 'host|emu|container' "${selection[@]}"
  end "host tests"
  exit 0
fi

# The whole run builds one host tree, the sanitized one: its kvtool writes
# the sections and the program image that the Windows build packs, and its
# tree runs every host-side test. The Windows build writes its deliverables
# beside them, into the sanitized tree's dist folder (dist/ is left to
# scripts/build.sh).
sanitized_dist="$build/sanitized/dist"
begin "sanitized build"
"$root/scripts/build.sh" sanitized
end "sanitized build"
begin "Windows build"
KV_DIST_DIR="$sanitized_dist" KV_HOST_BUILD_DIR="$build/sanitized" "$root/scripts/build.sh" win
end "Windows build"
begin "Win32 files one by one"
"$root/scripts/build.sh" win-check >/dev/null
end "Win32 files one by one"

# The unit tests (label sanitized: the host and emulator tests) and, when
# every test runs, the fuzzing run in the background, beside the container
# and Wine tests (which leave a core mostly idle), at nice 5, so that those
# go first, and at the run's own priority once they are done. Each step
# writes its log and its phase line; the first failure ends the job.
sanitized_log="$build/sanitized.log"
sanitized_phases="$build/sanitized-phases.txt"
sanitized_job() {
  local t0=$SECONDS c0
  read_cpu
  c0=$cpu_now
  ctest --test-dir "$build/sanitized" --output-on-failure -j "$test_jobs" -L sanitized \
    "${selection[@]}" >"$sanitized_log" 2>&1 || { echo "a sanitized test failed"; return 1; }
  read_cpu
  echo "$(phase_line "sanitized tests" $((SECONDS - t0)) $((cpu_now - c0)))" >>"$sanitized_phases"
  [ "${#selection[@]}" -eq 0 ] || return 0
  t0=$SECONDS
  c0=$cpu_now
  KV_DIST_DIR="$sanitized_dist" "$root/scripts/fuzz.sh" \
    >>"$sanitized_log" 2>&1 || { echo "the fuzzing found something"; return 1; }
  read_cpu
  echo "$(phase_line fuzzing $((SECONDS - t0)) $((cpu_now - c0)))" >>"$sanitized_phases"
}
: >"$sanitized_phases"
(renice -n 5 "$BASHPID" >/dev/null; sanitized_job) >"$build/sanitized-status.txt" 2>&1 &
sanitized_pid=$!

begin "container tests"
ctest --test-dir "$build/sanitized" --output-on-failure -j "$test_jobs" -L container "${selection[@]}"
end "container tests"

begin "Wine tests"
ctest --test-dir "$build/sanitized" --output-on-failure -j "$wine_jobs" -L wine "${selection[@]}"
end "Wine tests"

begin "waiting for the sanitized work"
# Nothing of the run's runs beside it now: back to the run's own priority,
# or another load on the machine would hold it back (needs root; otherwise
# it stays).
renice_tree 0 "$sanitized_pid"
sanitized_ok=1
wait "$sanitized_pid" || sanitized_ok=0
sanitized_pid=""
end "waiting for the sanitized work"
while read -r line; do phases+=("$line (in the background)"); done <"$sanitized_phases"
grep -E '^fuzz: |tests passed|tests failed' "$sanitized_log" >&2 || true
if [ "$sanitized_ok" = 0 ]; then
  echo "test: $(cat "$build/sanitized-status.txt"); the end of $sanitized_log:" >&2
  tail -n 60 "$sanitized_log" >&2
  exit 1
fi
