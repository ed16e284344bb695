#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test:
# host unit tests, emulator tests and the Wine end-to-end tests; the host
# tests once more under ASan and UBSan (build/asan); then each fuzz target
# for 20 s (scripts/fuzz.sh). With ctest arguments (-R payload) only the
# selected tests run, in both builds, and no fuzzing.
# Stops the display server and the wineserver that it started itself.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
export KV_BUILD_DIR="$build"

eval "$("$root/scripts/setup.sh" --wine "$build")"
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "${KV_STARTED_XVFB:-}" ]; then kill "$KV_STARTED_XVFB" 2>/dev/null || true; fi
}
trap cleanup EXIT

"$root/scripts/build.sh"
ctest --test-dir "$build/host" --output-on-failure -j "${KV_TEST_JOBS:-2}" "$@"

# The host tests again in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (not the Wine tests or the checks of the
# Windows build's executables: those are not sanitized, and this build has
# no Windows side of its own). Warnings are
# errors in the host build only: instrumented code makes g++ warn falsely.
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_NO_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-O1 $sanitizers" -DCMAKE_C_FLAGS="-O1 $sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DKV_DIST_DIR="$build/asan/dist" >/dev/null
cmake --build "$build/asan" -j "${KV_JOBS:-$(nproc)}"
ctest --test-dir "$build/asan" --output-on-failure -j "${KV_TEST_JOBS:-2}" \
  -E '^wine_|^launcher_exe_imports$|^Container\.|^container_exe_' "$@"

# Fuzzing in its short form, when every test runs.
if [ "$#" -eq 0 ]; then
  KV_FUZZ_SECONDS="${KV_FUZZ_SECONDS:-20}" "$root/scripts/fuzz.sh"
fi
