#!/usr/bin/env bash
# A long session outside the test command: the display window opened and
# closed OPENINGS times (default 50) in the delivered program under Wine,
# with what the process holds compared after the first and the last.
#   scripts/soak.sh [OPENINGS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
dist="${KV_DIST_DIR:-$root/dist}"
export KV_BUILD_DIR="$build" KV_DIST_DIR="$dist"
eval "$("$root/scripts/setup.sh" --wine "$build")"
if [ -n "${KV_STARTED_XVFB:-}" ]; then trap 'kill "$KV_STARTED_XVFB" 2>/dev/null || true' EXIT; fi
"$root/scripts/build.sh"
"$root/tests/wine/long_session_wine_test.sh" "$dist" "$build/win/fixtures" "${1:-50}"
