#!/usr/bin/env bash
# The delivered program, dist/Kivorra.exe, under Wine as a user runs it: one
# generation typed and clicked through the X server as a person does, by
# scripts/drive-generation.sh (values typed, a logo picked, the level-2 box
# checked, 生成 clicked, the hint closed with Enter); then the display
# window's labels read through their handles and its pixels checked against
# its background picture; ESC closes it and the editor stays; a second
# generation with another logo (driven through the handles) shows that
# logo; both closings leave no block handed to compiled code behind;
# closing the editor ends the program with exit code 0. Screenshots land
# in SCREENSHOT_DIR.
#   program_wine_test.sh DIST_DIR FIXTURE_DIR BACKGROUND SCREENSHOT_DIR DRIVER
set -euo pipefail
dist="$1" fixtures="$2" background="$3" shots="$4" driver="$5"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" \
  "$dist/Kivorra.exe" "$dist/kvtool" "$dist/form-section.bin" "$fixtures/gui_driver.exe"
export LC_ALL=C.UTF-8

mkdir -p "$shots"
start_program kv_program_test.exe

# The person's part, through X.
KV_KEEP_DISPLAY=1 "$driver" "$dist/kvtool" "$dist/form-section.bin" "$work" \
  "$fixtures/gui_driver.exe" kv_program_test.exe >/dev/null
cp "$work/editor.png" "$shots/program-editor.png"
cp "$work/display.png" "$shots/program-display.png"

# The display window's value labels hold what the editor's fields hold.
drive window "$display_title" >/dev/null
declare -A shown
for name in 透明标签1 透明标签2 透明标签3 透明标签4 透明标签5 透明标签6 透明标签25 透明标签26 \
            透明标签27 透明标签12 透明标签13 透明标签9 透明标签10; do
  shown[$name]="$(drive read $(at "$name" 1))"
done
drive window "$editor_title" >/dev/null
for pair in 透明标签1:编辑框1 透明标签2:组合框1 透明标签3:组合框2 透明标签4:组合框3 透明标签5:组合框4 \
            透明标签6:组合框5 透明标签25:组合框24 透明标签26:组合框25 透明标签27:组合框26 \
            透明标签12:组合框11 透明标签13:组合框12 透明标签9:组合框8; do
  typed="$(drive read $(at "${pair##*:}"))"
  [ -n "$typed" ] || fail "no text in ${pair##*:}"
  [ "${shown[${pair%%:*}]}" = "$typed" ] || fail "${pair%%:*} shows '${shown[${pair%%:*}]}', ${pair##*:} holds '$typed'"
done
[ "${shown[透明标签1]}" = "Intel Core i7 6700K" ] || fail "the typed name is not on the display"
[[ "${shown[透明标签10]}" =~ ^[0-9]+\ KBytes$ ]] || fail "the level-2 box shows '${shown[透明标签10]}'"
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
drive window "$editor_title" >/dev/null
echo "ok: ESC closes only the display window"

# A second generation with another logo: the Intel list on its "none" item,
# the AMD list on its fourth item.
drive select $(at 选择列表框1) 0
drive select $(at 选择列表框2) 3
open_display
save_window "$work/second.png"
cp "$work/second.png" "$shots/program-display-second.png"
[ "$(pixels_differ "$work/display.png" "$work/second.png" 351 48 104 89)" -gt 500 ] ||
  fail "the second display shows the same logo"
close_display
echo "ok: a second generation shows the new logo"

expect_clean_closings "$trace" 2
echo "ok: 2 display windows opened and closed, no block left"

close_editor_expect_exit_0
grep -q '^exit 0 live_blocks 0' "$trace" || fail "the exit service did not run with no block left"
echo "ok: closing the editor ends the program with exit code 0"
