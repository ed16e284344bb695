#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test, in phases:
#   setup          scripts/setup.sh: packages, the i386 emulator, a Wine
#                  prefix and a display
#   host build     build/host (g++): libraries, kvtool, tests
#   Windows build  build/win (mingw): launcher, runtime libraries, Windows
#                  fixtures, dist/Kivorra.exe
#   host tests     the labels host, emu and container, in build/host
#   Wine tests     the label wine: the delivered program under Wine
#   sanitized      build/sanitized (clang, ASan, UBSan and the fuzzers'
#                  coverage): built while the Wine tests run, then its
#                  tests (label sanitized: the host and emulator tests)
#   fuzzing        each fuzz target of the sanitized tree for
#                  KV_FUZZ_SECONDS (default 20) s
# and at the end one line per phase with its wall time.
#
#   scripts/test.sh                     every phase
#   scripts/test.sh --quick             host, emulator and container tests
#                                       only (no Wine, sanitizers or fuzzing)
#   scripts/test.sh [--quick] ARGS...   ctest ARGS (e.g. -R payload) select
#                                       the tests in each phase; no fuzzing
# Stops the display server and the wineserver that it started itself.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
export KV_BUILD_DIR="$build"
jobs="${KV_JOBS:-$(nproc)}"
test_jobs="${KV_TEST_JOBS:-$(nproc)}"

quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi
selection=("$@")

phases=()
phase_start=0
begin() { phase_start=$SECONDS; echo "=== test: $1" >&2; }
end() { phases+=("$(printf '%-14s %5d s' "$1" $((SECONDS - phase_start)))"); }
report() {
  local line
  echo "test: phases (wall time):" >&2
  for line in "${phases[@]}"; do echo "  $line" >&2; done
  echo "  $(printf '%-14s %5d s' total "$SECONDS")" >&2
}

sanitized_pid=""
cleanup() {
  local rc=$?
  if [ -n "$sanitized_pid" ]; then kill "$sanitized_pid" 2>/dev/null || true; fi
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

begin "host build"
"$root/scripts/build.sh" host
end "host build"
begin "Windows build"
"$root/scripts/build.sh" win
end "Windows build"

# The sanitized tree builds in the background, below the tests' priority,
# while the tests run (the Wine tests leave a core mostly idle).
sanitized_log="$build/sanitized-build.log"
if [ "$quick" = 0 ]; then
  mkdir -p "$build"
  nice -n 10 "$root/scripts/build.sh" sanitized >"$sanitized_log" 2>&1 &
  sanitized_pid=$!
  sanitized_start=$SECONDS
fi

begin "host tests"
ctest --test-dir "$build/host" --output-on-failure -j "$test_jobs" -L 'host|emu|container' "${selection[@]}"
end "host tests"
[ "$quick" = 1 ] && exit 0

begin "Wine tests"
ctest --test-dir "$build/host" --output-on-failure -L wine "${selection[@]}"
end "Wine tests"

begin "sanitized"
phase_start=$sanitized_start
if ! wait "$sanitized_pid"; then
  sanitized_pid=""
  echo "test: the sanitized build failed; the end of $sanitized_log:" >&2
  tail -n 40 "$sanitized_log" >&2
  exit 1
fi
sanitized_pid=""
ctest --test-dir "$build/sanitized" --output-on-failure -j "$test_jobs" -L sanitized "${selection[@]}"
end "sanitized"

# Fuzzing in its short form, when every test runs.
if [ "${#selection[@]}" -eq 0 ]; then
  begin fuzzing
  KV_FUZZ_SECONDS="${KV_FUZZ_SECONDS:-20}" "$root/scripts/fuzz.sh"
  end fuzzing
fi
