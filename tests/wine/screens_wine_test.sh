#!/usr/bin/env bash
# The editor on a screen of WIDTHxHEIGHT whose work area is the whole
# screen (a private Xvfb, tests/wine/private_screen.sh): the window lies
# inside the screen, and every field, list, check box and button inside the
# screen and inside the window's client area (the labels and the divider
# that the form data places beyond the client area stay where they are).
# A screenshot lands in SCREENSHOT_DIR/screen-WIDTHxHEIGHT.png.
#   screens_wine_test.sh WIDTH HEIGHT DIST_DIR FIXTURE_DIR SCREENSHOT_DIR
set -euo pipefail
width_of_screen="$1" height_of_screen="$2" dist="$3" fixtures="$4" shots="$5"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" \
  "$dist/Kivorra.exe" "$fixtures/window_probe.exe"
source "$(dirname "${BASH_SOURCE[0]}")/private_screen.sh"
export LC_ALL=C.UTF-8
private_screen "$width_of_screen" "$height_of_screen"

name=kv_screens_test.exe
cp "$dist/Kivorra.exe" "$work/$name"
wine "$work/$name" >"$work/wine.log" 2>&1 &
started+=("$!")
"$KV_WINE64" "$fixtures/window_probe.exe" --wait 120 --lines "$name" >"$work/windows.txt" 2>/dev/null ||
  fail "the editor did not show on the ${width_of_screen}x$height_of_screen screen"
mkdir -p "$shots"
import -window root "$shots/screen-${width_of_screen}x$height_of_screen.png"

# The probe's lines (probe_lines.h): the window's first, then its controls'.
outside=() count=0 window=""
while IFS=$'\t' read -r _ index rest; do
  if [ "$index" = window ]; then
    [ -z "$window" ] || break
    IFS=$'\t' read -r left top width height _ cleft ctop cwidth cheight <<<"$rest"
    [[ "$left $top $width $height $cleft $ctop $cwidth $cheight" =~ ^(-?[0-9]+ ?){8}$ ]] ||
      fail "the probe's window line: $rest"
    window="$left,$top ${width}x$height"
    if ((left < 0 || top < 0 || left + width > width_of_screen || top + height > height_of_screen)); then
      outside+=("the window $window")
    fi
    continue
  fi
  count=$((count + 1))
  IFS=$'\t' read -r class left top width height _ _ text _ <<<"$rest"
  [[ "$left $top $width $height" =~ ^(-?[0-9]+ ?){4}$ ]] || fail "the probe's control line: $rest"
  [ "$class" != KvLabel ] && [ "$class" != KvShapeBox ] || continue
  if ((left < 0 || top < 0 || left + width > cwidth || top + height > cheight ||
    cleft + left + width > width_of_screen || ctop + top + height > height_of_screen)); then
    outside+=("$class $left,$top ${width}x$height ${text:0:16}")
  fi
done <"$work/windows.txt"
[ -n "$window" ] || fail "the probe listed no window: $(head -c 300 "$work/windows.txt")"
[ "${#outside[@]}" = 0 ] ||
  fail "on the ${width_of_screen}x$height_of_screen screen, outside the screen or the client area: $(printf '%s; ' "${outside[@]}")"
echo "ok: on the ${width_of_screen}x$height_of_screen screen the editor $window holds all $count controls"
