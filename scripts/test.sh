#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test, in phases:
#   setup          scripts/setup.sh: packages, the i386 emulator, a Wine
#                  prefix and a display
#   host build     build/host (g++): what the Windows build and the
#                  end-to-end tests take from it (target end_to_end_inputs:
#                  libraries, kvtool, the sections, the image writers, the
#                  container tests, the benchmarks)
#   Windows build  build/win (mingw): launcher, runtime libraries, Windows
#                  fixtures, dist/Kivorra.exe
#   container tests  the label container, in build/host
#   Wine tests     the label wine: the delivered program under Wine
#   sanitized      build/sanitized (clang, ASan, UBSan and the fuzzers'
#                  coverage) and its tests (label sanitized: the host and
#                  emulator unit tests, which run there only), in the
#                  background from the end of setup on
#   fuzzing        then each fuzz target of the sanitized tree for
#                  KV_FUZZ_SECONDS (default 20) s, in the background too
# and at the end one line per phase with its wall time.
#
#   scripts/test.sh                     every phase
#   scripts/test.sh --quick             the whole host tree, and its host,
#                                       emulator and container tests only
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

phases=()
phase_start=0
begin() { phase_start=$SECONDS; echo "=== test: $1" >&2; }
phase_line() { printf '%-31s %5d s' "$1" "$2"; }
end() { phases+=("$(phase_line "$1" $((SECONDS - phase_start)))"); }
report() {
  local line
  echo "test: phases (wall time):" >&2
  for line in "${phases[@]}"; do echo "  $line" >&2; done
  echo "  $(phase_line total "$SECONDS")" >&2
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

# The sanitized tree's work runs in the background from here on, beside the
# other phases (the Wine tests leave a core mostly idle): its build, its
# tests (label sanitized: the host and emulator unit tests) and, when every
# test runs, the fuzzing. It runs at nice 5, so that the phases the Wine
# tests wait for go first, and at the run's own priority once they are
# done. Each step writes its log and its phase line; the first failure ends
# the job.
sanitized_log="$build/sanitized.log"
sanitized_phases="$build/sanitized-phases.txt"
sanitized_job() {
  local t0=$SECONDS
  "$root/scripts/build.sh" sanitized >"$sanitized_log" 2>&1 || { echo "the sanitized build failed"; return 1; }
  ctest --test-dir "$build/sanitized" --output-on-failure -j "$test_jobs" -L sanitized \
    "${selection[@]}" >>"$sanitized_log" 2>&1 || { echo "a sanitized test failed"; return 1; }
  echo "$(phase_line sanitized $((SECONDS - t0)))" >>"$sanitized_phases"
  [ "${#selection[@]}" -eq 0 ] || return 0
  t0=$SECONDS
  KV_FUZZ_SECONDS="${KV_FUZZ_SECONDS:-20}" "$root/scripts/fuzz.sh" >>"$sanitized_log" 2>&1 ||
    { echo "the fuzzing found something"; return 1; }
  echo "$(phase_line fuzzing $((SECONDS - t0)))" >>"$sanitized_phases"
}
if [ "$quick" = 0 ]; then
  mkdir -p "$build"
  : >"$sanitized_phases"
  (renice -n 5 "$BASHPID" >/dev/null; sanitized_job) >"$build/sanitized-status.txt" 2>&1 &
  sanitized_pid=$!
fi

begin "host build"
if [ "$quick" = 1 ]; then
  "$root/scripts/build.sh" host
else
  "$root/scripts/build.sh" --target end_to_end_inputs host
fi
end "host build"
begin "Windows build"
"$root/scripts/build.sh" win
end "Windows build"

if [ "$quick" = 1 ]; then
  begin "host tests"
  ctest --test-dir "$build/host" --output-on-failure -j "$test_jobs" -L 'host|emu|container' "${selection[@]}"
  end "host tests"
  exit 0
fi
begin "container tests"
ctest --test-dir "$build/host" --output-on-failure -j "$test_jobs" -L container "${selection[@]}"
end "container tests"

begin "Wine tests"
ctest --test-dir "$build/host" --output-on-failure -j "$wine_jobs" -L wine "${selection[@]}"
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
