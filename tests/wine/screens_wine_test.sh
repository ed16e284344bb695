#!/usr/bin/env bash
# The editor on a screen of WIDTHxHEIGHT whose work area is the whole
# screen (a private Xvfb, tests/wine/private_screen.sh): the window lies
# inside the screen, and every field, list, check box and button inside the
# screen and inside the window's client area (the labels and the divider
# that the form data places beyond the client area stay where they are).
# A screenshot lands in SCREENSHOT_DIR/screen-WIDTHxHEIGHT.png.
#   screens_wine_test.sh WIDTH HEIGHT DIST_DIR FIXTURE_DIR SCREENSHOT_DIR
set -euo pipefail
width="$1" height="$2" dist="$3" fixtures="$4" shots="$5"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" \
  "$dist/Kivorra.exe" "$fixtures/window_probe.exe"
source "$(dirname "${BASH_SOURCE[0]}")/private_screen.sh"
export LC_ALL=C.UTF-8
private_screen "$width" "$height"

name=kv_screens_test.exe
cp "$dist/Kivorra.exe" "$work/$name"
wine "$work/$name" >"$work/wine.log" 2>&1 &
started+=("$!")
"$KV_WINE64" "$fixtures/window_probe.exe" --wait 120 "$name" >"$work/windows.json" 2>/dev/null ||
  fail "the editor did not show on the ${width}x$height screen"
mkdir -p "$shots"
import -window root "$shots/screen-${width}x$height.png"

outside="$(jq -r --argjson sw "$width" --argjson sh "$height" '
  .windows[0] as $w
  | (if $w.rect[0] < 0 or $w.rect[1] < 0 or $w.rect[0] + $w.rect[2] > $sw
        or $w.rect[1] + $w.rect[3] > $sh then "the window \($w.rect)" else empty end),
    ($w.controls[] | select(.class != "KvLabel" and .class != "KvShapeBox")
     | select(.rect[0] < 0 or .rect[1] < 0 or .rect[0] + .rect[2] > $w.client[2]
              or .rect[1] + .rect[3] > $w.client[3]
              or $w.client[0] + .rect[0] + .rect[2] > $sw or $w.client[1] + .rect[1] + .rect[3] > $sh)
     | "\(.class) \(.rect) \(.text // "" | .[0:16])")' "$work/windows.json")"
[ -z "$outside" ] || fail "on the ${width}x$height screen, outside the screen or the client area: $outside"
count="$(jq '.windows[0].controls | length' "$work/windows.json")"
echo "ok: on the ${width}x$height screen the editor $(jq -c '.windows[0].rect' "$work/windows.json") holds all $count controls"
