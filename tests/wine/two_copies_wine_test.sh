#!/usr/bin/env bash
# Two copies of dist/Kivorra.exe started at the same moment: both unpack
# into the same extraction folder (one of them finds the kernel library
# held by the other and loads the identical file) and both reach their
# editor window; closing each ends it with exit code 0.
#   two_copies_wine_test.sh DIST_DIR
set -euo pipefail
dist="$1"
source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" "$dist/Kivorra.exe"

wine "$dist/Kivorra.exe" >/dev/null 2>&1 &
started+=("$!")
wine "$dist/Kivorra.exe" >/dev/null 2>&1 &
started+=("$!")

editors=""
for i in $(seq 1 600); do
  editors="$(xdotool search --onlyvisible --name '数据生成器' 2>/dev/null || true)"
  [ "$(echo "$editors" | grep -c .)" -ge 2 ] && break
  for p in "${started[@]}"; do kill -0 "$p" 2>/dev/null || fail "a copy ended before its editor window appeared"; done
  sleep 0.2
done
[ "$(echo "$editors" | grep -c .)" -ge 2 ] || fail "only $(echo "$editors" | grep -c .) editor window(s) appeared"
echo "ok: both copies show their editor window"

for w in $editors; do close_window "$w"; done
for p in "${started[@]}"; do expect_exit_0 "$p"; done
echo "ok: both ended with exit code 0"
