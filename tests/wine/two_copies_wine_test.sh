#!/usr/bin/env bash
# Two copies of dist/Kivorra.exe started at the same moment: both unpack
# into the same extraction folder (one of them finds the kernel library
# held by the other and loads the identical file) and both reach their
# editor window; closing each ends it with exit code 0.
#   two_copies_wine_test.sh DIST_DIR
set -euo pipefail
dist="$1"
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "skipped: WINEPREFIX and DISPLAY are not set (scripts/test.sh sets them)"
  exit 77
fi
[ -e "$dist/Kivorra.exe" ] || { echo "missing $dist/Kivorra.exe"; exit 1; }

pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

wine "$dist/Kivorra.exe" >/dev/null 2>&1 &
pids+=("$!")
wine "$dist/Kivorra.exe" >/dev/null 2>&1 &
pids+=("$!")

editors=""
for i in $(seq 1 600); do
  editors="$(xdotool search --onlyvisible --name '数据生成器' 2>/dev/null || true)"
  [ "$(echo "$editors" | grep -c .)" -ge 2 ] && break
  for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null || fail "a copy ended before its editor window appeared"; done
  sleep 0.2
done
[ "$(echo "$editors" | grep -c .)" -ge 2 ] || fail "only $(echo "$editors" | grep -c .) editor window(s) appeared"
echo "ok: both copies show their editor window"

for w in $editors; do
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  xdotool key alt+F4
  sleep 1
done
for p in "${pids[@]}"; do
  for i in $(seq 1 150); do kill -0 "$p" 2>/dev/null || break; sleep 0.2; done
  rc=0
  wait "$p" || rc=$?
  [ "$rc" = 0 ] || fail "a copy ended with exit code $rc"
done
pids=()
echo "ok: both ended with exit code 0"
