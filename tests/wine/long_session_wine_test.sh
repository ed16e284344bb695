#!/usr/bin/env bash
# A long session of the delivered program, dist/Kivorra.exe, under Wine:
# the display window opened (生成, the hint closed with Enter) and closed
# (ESC) CYCLES times (default 5; scripts/soak.sh runs 50 or more) with the
# editor as it starts (its check boxes unchecked). What the process holds
# after the first cycle and after the last must be the same: handles,
# windows and USER objects as the probe reads them, GDI objects as the
# system counts them (where GetGuiResources cannot say, Wine's own count,
# which its gdi trace channel prints at every allocation and release). A
# leak of one object per opening shows from the second opening on. Every
# closing leaves no block handed to compiled code behind.
#   long_session_wine_test.sh DIST_DIR FIXTURE_DIR [CYCLES]
set -euo pipefail
dist="$1" fixtures="$2" cycles="${3:-5}"
[ "$cycles" -ge 2 ] || { echo "at least 2 cycles"; exit 2; }

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" \
  "$dist/Kivorra.exe" "$dist/kvtool" "$dist/form-section.bin" "$fixtures/window_probe.exe" \
  "$fixtures/gui_driver.exe"
export LC_ALL=C.UTF-8

# Wine's gdi channel goes to the program's standard error, $work/wine.log.
start_program kv_long_session.exe WINEDEBUG=+pid,+gdi

# The GDI objects process $1 (decimal) holds after the last line of its gdi
# trace: "PID:TID:trace:gdi:alloc_gdi_handle allocated TYPE HANDLE N/MAX"
# counts N after the allocation, "... freed TYPE HANDLE N/MAX" N before the
# release.
gdi_objects() {
  awk -v prefix="$(printf '%04x:' "$1")" '
    index($0, prefix) == 1 && /alloc_gdi_handle|free_gdi_handle/ {
      split($NF, n, "/"); live = $0 ~ / freed / ? n[1] - 1 : n[1] }
    END { print live == "" ? -1 : live }' "$work/wine.log"
}
# What the process holds, read once the editor has painted everything
# (the driver returns from paint when the program has answered it), as one
# line: "gdi_objects N user_objects N handles N windows N".
resources() {
  local out="$work/resources.json" gdi what
  drive window "$editor_title" >/dev/null
  drive paint
  probe_windows "$out" 30 --resources "$(basename "$exe")"
  gdi="$(jq '.gdi_objects' "$out")"
  [ "$gdi" -ge 0 ] || gdi="$(gdi_objects "$(jq '.pid' "$out")")"
  echo -n "gdi_objects $gdi"
  for what in user_objects handles windows; do echo -n " $what $(jq ".$what" "$out")"; done
  echo
}

open_display
close_display
first="$(resources)"
echo "after 1 cycle:   $first"
for ((n = 2; n <= cycles; n++)); do open_display; close_display; done
last="$(resources)"
echo "after $cycles cycles: $last"
read -r _ gdi _ _ _ handles _ windows <<<"$first"
((gdi > 0 && handles > 0 && windows > 0)) || fail "no gdi_objects, handles or windows count read: $first"
[ "$first" = "$last" ] || fail "the process holds more after $cycles cycles: $first, then $last"
echo "ok: the same objects, handles and windows after 1 and $cycles cycles"

expect_clean_closings "$trace" "$cycles"
echo "ok: $cycles closings, no block left"

close_editor_expect_exit_0
echo "ok: exit code 0"
