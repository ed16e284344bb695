#!/usr/bin/env bash
# The delivered program, dist/Kivorra.exe, under Wine as a user runs it: one
# generation driven by scripts/drive-generation.sh (values typed, a logo
# picked, the level-2 box checked, 生成 clicked, the hint closed), then the
# display window read with the probe and checked by pixels against its
# background picture; ESC closes it and the editor stays; a second click
# with another logo shows that logo; 20 more openings and closings leave no
# block handed to compiled code behind; closing the editor ends the program
# with exit code 0. Screenshots land in SCREENSHOT_DIR.
#   program_wine_test.sh DIST_DIR FIXTURE_DIR BACKGROUND SCREENSHOT_DIR DRIVER
set -euo pipefail
dist="$1" fixtures="$2" background="$3" shots="$4" driver="$5"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" \
  "$dist/Kivorra.exe" "$dist/kvtool" "$dist/form-section.bin" "$fixtures/window_probe.exe"
export LC_ALL=C.UTF-8

mkdir -p "$shots"

# A name of its own, so the probe lists this run's windows only.
exe="$work/kv_program_test.exe"
cp "$dist/Kivorra.exe" "$exe"
trace="$work/trace.txt"
KV_RUNTIME_TRACE="$(winepath -w "$trace" 2>/dev/null)" wine "$exe" >"$work/wine.log" 2>&1 &
app_pid=$!
started+=("$app_pid")

KV_APP_PID=$app_pid KV_KEEP_DISPLAY=1 "$driver" "$dist/kvtool" "$dist/form-section.bin" "$work" >/dev/null
cp "$work/editor.png" "$shots/program-editor.png"
cp "$work/display.png" "$shots/program-display.png"

probe() {
  rm -f "$1"
  timeout 120 wine "$fixtures/window_probe.exe" --wait 60 --count "$2" --out "$(winepath -w "$1" 2>/dev/null)" \
    "$(basename "$exe")" >/dev/null 2>&1 || true
  [ -s "$1" ] || fail "the probe wrote no listing"
  if jq -e '.error' "$1" >/dev/null; then fail "probe: $(jq -r .error "$1")"; fi
}
probe "$work/open.json" 2

# The display window's value labels hold what the editor held. A window's
# controls come in the stored order of its units (the window unit first).
"$dist/kvtool" forms inspect --json "$dist/form-section.bin" >"$work/forms.json"
control_text() {  # control_text FORM_INDEX WINDOW_SELECTOR NAME
  local i
  i="$(jq --argjson f "$1" --arg n "$3" '.forms[$f].units | map(.name) | index($n)' "$work/forms.json")"
  [ "$i" != null ] || fail "no unit $3"
  jq -r --argjson i "$((i - 1))" ".windows[] | select($2) | .controls[\$i].text" "$work/open.json"
}
label() { control_text 1 '.text == "Kivorra"' "$1"; }
editor_text() { control_text 0 '.text != "Kivorra"' "$1"; }
for pair in 透明标签1:编辑框1 透明标签2:组合框1 透明标签3:组合框2 透明标签4:组合框3 透明标签5:组合框4 \
            透明标签6:组合框5 透明标签25:组合框24 透明标签26:组合框25 透明标签27:组合框26 \
            透明标签12:组合框11 透明标签13:组合框12 透明标签9:组合框8; do
  shown="$(label "${pair%%:*}")" typed="$(editor_text "${pair##*:}")"
  [ -n "$typed" ] || fail "no text in ${pair##*:}"
  [ "$shown" = "$typed" ] || fail "${pair%%:*} shows '$shown', ${pair##*:} holds '$typed'"
done
[ "$(label 透明标签1)" = "Intel Core i7 6700K" ] || fail "the typed name is not on the display"
[[ "$(label 透明标签10)" =~ ^[0-9]+\ KBytes$ ]] || fail "the level-2 box shows '$(label 透明标签10)'"
echo "ok: the display's labels show the editor's values"

# Pixels: the screenshot is the background picture except inside the
# controls; inside the logo frame and the name label something is drawn.
# The number of pixels in a rectangle that differ between two pictures.
pixels_differ() {  # pixels_differ A B X Y W H
  convert "$1" -background '#F0F0F0' -flatten -crop "$5x$6+$3+$4" +repage "$work/a.png"
  convert "$2" -background '#F0F0F0' -flatten -crop "$5x$6+$3+$4" +repage "$work/b.png"
  compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true
}
differs() { pixels_differ "$1" "$background" "$2" "$3" "$4" "$5"; }
[ "$(differs "$work/display.png" 0 0 90 40)" = 0 ] || fail "the picture's top left corner is not the background"
[ "$(differs "$work/display.png" 351 48 104 89)" -gt 500 ] || fail "no logo in the logo frame"
[ "$(differs "$work/display.png" 98 51 246 16)" -gt 50 ] || fail "no text in the name box"
echo "ok: background, logo and text by pixels"

# ESC closes the display window; the editor stays.
close_display
editor="$(xdotool search --onlyvisible --name '数据生成器' | head -n1)"
[ -n "$editor" ] || fail "the editor window went with the display window"
echo "ok: ESC closes only the display window"

# A second click with another logo: the Intel list on its "none" item, the
# AMD list on its fourth item.
click_unit 选择列表框1 80 12
xdotool key Home
click_unit 选择列表框2 80 12
xdotool key Home Down Down Down
open_display
display="$(xdotool search --onlyvisible --name '^Kivorra$' | head -n1)"
import -window "$display" "$work/second.png"
cp "$work/second.png" "$shots/program-display-second.png"
[ "$(pixels_differ "$work/display.png" "$work/second.png" 351 48 104 89)" -gt 500 ] ||
  fail "the second display shows the same logo"
close_display
echo "ok: a second click shows the new logo"

for n in $(seq 1 20); do open_display; close_display; done
expect_clean_closings "$trace" 22
echo "ok: 22 display windows opened and closed, no block left"

close_editor_expect_exit_0 "$editor" "$app_pid"
grep -q '^exit 0 live_blocks 0' "$trace" || fail "the exit service did not run with no block left"
echo "ok: closing the editor ends the program with exit code 0"
