#!/usr/bin/env bash
# A long session of the delivered program, dist/Kivorra.exe, under Wine:
# the display window opened (生成, the hint closed with Enter) and closed
# (ESC) 50 times through the real GUI with the editor as it starts (its
# check boxes unchecked). What the process holds after the first cycle
# and after the 50th must be the same: handles, windows and USER objects
# as the probe reads them, GDI objects as the system counts them (where
# GetGuiResources cannot say, Wine's own count, which its gdi trace
# channel prints at every allocation and release). Every closing leaves
# no block handed to compiled code behind.
#   long_session_wine_test.sh DIST_DIR FIXTURE_DIR [CYCLES]
set -euo pipefail
dist="$1" fixtures="$2" cycles="${3:-50}"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" \
  "$dist/Kivorra.exe" "$dist/kvtool" "$dist/form-section.bin" "$fixtures/window_probe.exe"
export LC_ALL=C.UTF-8

# A name of its own, so the probe finds this run's windows only.
exe="$work/kv_long_session.exe"
cp "$dist/Kivorra.exe" "$exe"
trace="$work/trace.txt"
gdi_log="$work/gdi.txt"
KV_RUNTIME_TRACE="$(winepath -w "$trace" 2>/dev/null)" WINEDEBUG=+pid,+gdi wine "$exe" >/dev/null \
  2> >(grep --line-buffered -E 'alloc_gdi_handle|free_gdi_handle' >"$gdi_log") &
app_pid=$!
started+=("$app_pid")

editor=""
for i in $(seq 1 900); do
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended before its editor window appeared"
  editor="$(xdotool search --onlyvisible --name '数据生成器' 2>/dev/null | head -n1 || true)"
  [ -n "$editor" ] && break
  sleep 0.2
done
[ -n "$editor" ] || fail "no editor window"
sleep 2
xdotool windowfocus --sync "$editor" 2>/dev/null || true

# The GDI objects process $1 (decimal) holds after the last line of its gdi
# trace: "PID:TID:trace:gdi:alloc_gdi_handle allocated TYPE HANDLE N/MAX"
# counts N after the allocation, "... freed TYPE HANDLE N/MAX" N before the
# release.
gdi_objects() {
  awk -v prefix="$(printf '%04x:' "$1")" '
    index($0, prefix) == 1 { split($NF, n, "/"); live = $0 ~ / freed / ? n[1] - 1 : n[1] }
    END { print live == "" ? -1 : live }' "$gdi_log"
}
# What the process holds: one JSON object, read when two readings a second
# apart agree (the editor may still be painting).
resources_once() {
  local out="$work/resources.json" gdi
  rm -f "$out"
  timeout 120 wine "$fixtures/window_probe.exe" --wait 30 --resources \
    --out "$(winepath -w "$out" 2>/dev/null)" "$(basename "$exe")" >/dev/null 2>&1 || true
  [ -s "$out" ] || fail "the probe wrote nothing"
  if jq -e '.error' "$out" >/dev/null; then fail "probe: $(jq -r .error "$out")"; fi
  gdi="$(jq '.gdi_objects' "$out")"
  [ "$gdi" -ge 0 ] || gdi="$(gdi_objects "$(jq '.pid' "$out")")"
  jq -c --argjson gdi "$gdi" '{gdi_objects: $gdi, user_objects, handles, windows}' "$out"
}
resources() {
  local previous current i
  previous="$(resources_once)"
  for i in 1 2 3 4 5; do
    sleep 1
    current="$(resources_once)"
    [ "$current" = "$previous" ] && { echo "$current"; return; }
    previous="$current"
  done
  echo "$current"
}

open_display
close_display
first="$(resources)"
echo "after 1 cycle:   $first"
for n in $(seq 2 "$cycles"); do open_display; close_display; done
last="$(resources)"
echo "after $cycles cycles: $last"
for what in gdi_objects handles windows; do
  [ "$(jq ".$what" <<<"$first")" -gt 0 ] || fail "no $what count read: $first"
done
[ "$first" = "$last" ] || fail "the process holds more after $cycles cycles: $first, then $last"
echo "ok: the same objects, handles and windows after 1 and $cycles cycles"

expect_clean_closings "$trace" "$cycles"
echo "ok: $cycles closings, no block left"

close_editor_expect_exit_0 "$editor" "$app_pid"
echo "ok: exit code 0"
