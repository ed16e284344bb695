#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test:
# host unit tests, emulator tests and the Wine end-to-end tests.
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
