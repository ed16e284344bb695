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

# The display window's value labels hold what the editor's fields hold:
# every transfer of the display fill and every live value whose box is not
# checked, as the routines' own tables list them (kvtool forms transfers).
# drive-generation.sh checks one box, the level-2 cache's (选择框4).
tables="$("$dist/kvtool" forms transfers --lines)"
pairs="" level2="" name_label=""
while IFS=$'\t' read -r kind field label check_box _; do
  if [ "$kind" = live ] && [ "$check_box" = 选择框4 ]; then
    level2="$label"
    continue
  fi
  pairs+="$label"$'\t'"$field"$'\n'
  if [ "$kind" = transfer ] && [ "$field" = 编辑框1 ]; then name_label="$label"; fi
done <<<"$tables"
pairs="${pairs%$'\n'}"
[ "$(wc -l <<<"$pairs")" -ge 26 ] && [ -n "$level2" ] && [ -n "$name_label" ] ||
  fail "kvtool forms transfers lists too little: $tables"
drive window "$display_title" >/dev/null
declare -A shown
while IFS=$'\t' read -r target _; do
  shown[$target]="$(drive read $(at "$target" 1))"
done <<<"$pairs"
shown[$level2]="$(drive read $(at "$level2" 1))"
drive window "$editor_title" >/dev/null
while IFS=$'\t' read -r target source; do
  typed="$(drive read $(at "$source"))"
  [ -n "$typed" ] || fail "no text in $source"
  [ "${shown[$target]}" = "$typed" ] || fail "$target shows '${shown[$target]}', $source holds '$typed'"
done <<<"$pairs"
[ "${shown[$name_label]}" = "Intel Core i7 6700K" ] || fail "the typed name is not on the display"
[[ "${shown[$level2]}" =~ ^[0-9]+\ KBytes$ ]] || fail "the level-2 box shows '${shown[$level2]}'"
echo "ok: the display's $(wc -l <<<"$pairs") labels filled from the editor show the editor's values"

# Pixels: the screenshot is the background picture except inside the
# controls; inside the logo frame and the name label something is drawn.
# Rectangles are the form data's.
logo_frame="$(at 图片框1 1) $(unit_size 图片框1 1)"
name_box="$(at "$name_label" 1) $(unit_size "$name_label" 1)"
# The number of pixels in a rectangle that differ between two pictures.
pixels_differ() {  # pixels_differ A B X Y W H
  convert "$1" -background '#F0F0F0' -flatten -crop "$5x$6+$3+$4" +repage "$work/a.png"
  convert "$2" -background '#F0F0F0' -flatten -crop "$5x$6+$3+$4" +repage "$work/b.png"
  compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true
}
differs() { pixels_differ "$1" "$background" "$2" "$3" "$4" "$5"; }
[ "$(differs "$work/display.png" 0 0 90 40)" = 0 ] || fail "the picture's top left corner is not the background"
# shellcheck disable=SC2086
[ "$(differs "$work/display.png" $logo_frame)" -gt 500 ] || fail "no logo in the logo frame"
# shellcheck disable=SC2086
[ "$(differs "$work/display.png" $name_box)" -gt 50 ] || fail "no text in the name box"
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
# shellcheck disable=SC2086
[ "$(pixels_differ "$work/display.png" "$work/second.png" $logo_frame)" -gt 500 ] ||
  fail "the second display shows the same logo"
close_display
echo "ok: a second generation shows the new logo"

expect_clean_closings "$trace" 2
echo "ok: 2 display windows opened and closed, no block left"

close_editor_expect_exit_0
grep -q '^exit 0 live_blocks 0' "$trace" || fail "the exit service did not run with no block left"
echo "ok: closing the editor ends the program with exit code 0"
