#!/usr/bin/env bash
# The editor as a user of a Windows form expects it, from inside Wine:
#   hint      with 选择框1 checked (the clock is measured for a second once
#             the hint is closed), the hint's screen area no longer shows
#             the hint 150 ms after Enter: the editor beneath is painted
#             again before the measurement
#   enter     Enter in a field presses 生成: the hint comes
#   owner     the display window stays above the editor after a click in
#             the editor, by the order of the windows and on the screen: in
#             Wine's desktop, which draws the windows in that order as
#             Windows does (without a window manager, the X server's stacking
#             need not follow it, and what the screen shows would prove
#             nothing)
#   icon      the editor's title bar shows the program's icon: the small
#             image of ICON_FILE (the exe's icon group 129), found in the
#             title bar by pixels
#   editor_manners_wine_test.sh CASE DIST_DIR FIXTURE_DIR [ICON_FILE]
set -euo pipefail
case_name="$1" dist="$2" fixtures="$3" icon_file="${4:-}"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" \
  "$dist/Kivorra.exe" "$dist/kvtool" "$dist/form-section.bin" "$fixtures/gui_driver.exe" \
  "$fixtures/screen_watch.exe"
export LC_ALL=C.UTF-8
name=kv_manners_test.exe
watch() { "$KV_WINE64" "$fixtures/screen_watch.exe" "$name" "$@" | tr -d '\r'; }

# The owner case, in a desktop of its own: the program, the driver and the
# watcher run inside it (a program outside does not see its windows), each
# helper with --out FILE, which appears once complete.
desktop=kv_manners_owner
in_desktop() {
  local out="$1"
  shift
  rm -f "$out"
  "$KV_WINE64" explorer "/desktop=$desktop,1280x1024" "$@" >/dev/null 2>&1 &
  started+=("$!")
  wait_line . "$out" 120 || fail "$(basename "$1") wrote nothing to $(basename "$out")"
}
# Runs driver steps, each of which must succeed; $answer is the last
# answer's result.
desk_drive() {
  local out="$work/driver.txt"
  in_desktop "$out" "$fixtures/gui_driver.exe" --wait 60 --out "$(winpath "$out")" "$name" "$@"
  [ "$(grep -vc '^ok' "$out" || true)" = 0 ] && [ "$(grep -c . "$out")" = "$#" ] ||
    fail "driver steps $*: $(tr -d '\r' <"$out")"
  answer="$(tail -n1 "$out" | tr -d '\r' | sed 's/^ok *//')"
}
# $above: "above yes" when the display window lies above the editor.
desk_above() {
  local out="$work/above.txt"
  in_desktop "$out" "$fixtures/screen_watch.exe" --out "$(winpath "$out")" "$name" above \
    "$display_title" "$editor_title"
  above="$(tr -d '\r' <"$out")"
}
# The cases, each a function case_NAME (tests/wine/CMakeLists.txt registers
# wine_editor_NAME for each).
case_hint() {
  start_program "$name"
  drive check $(at 选择框1) 1
  drive paint
  watch hint "$(winpath "$work")\\box" >"$work/hint.txt" &
  watch_pid=$!
  started+=("$watch_pid")
  wait_line . "$work/box.before.bmp" 30 || true
  drive click $(at 按钮1)
  wait_exit "$watch_pid" 90 || fail "the watcher saw no hint"
  read -r _ x y w h < <(tr -d '\r' <"$work/hint.txt") || fail "the watcher says: $(cat "$work/hint.txt")"
  # Where the hint differs from the editor beneath it as it was before,
  # the screen 150 ms after Enter must not still show the hint.
  cd "$work"
  convert box.before.bmp -crop "${w}x$h+$x+$y" +repage beneath.png
  convert box.hint.bmp beneath.png -compose difference -composite -colorspace gray \
    -threshold 0 shown.png
  convert box.hint.bmp box.after.bmp -compose difference -composite -colorspace gray \
    -threshold 0 -negate still.png
  convert shown.png still.png -compose multiply -composite stale.png
  total="$(convert shown.png -format '%[fx:round(mean*w*h)]' info:)"
  stale="$(convert stale.png -format '%[fx:round(mean*w*h)]' info:)"
  ((total > 1000)) || fail "the hint hardly differs from the editor beneath ($total pixels)"
  ((stale * 20 <= total)) || fail "150 ms after Enter, $stale of the hint's $total pixels still show"
  echo "ok: 150 ms after Enter $stale of the hint's $total pixels still show"
  drive window "$display_title" >/dev/null
  close_display
  close_editor_expect_exit_0
}
case_enter() {
  start_program "$name"
  drive text $(at 编辑框1) "Intel"
  drive focus $(at 编辑框1)
  watch enter "$editor_title" >/dev/null
  hint="$(drive hint)"
  [ -n "$hint" ] || fail "no hint after Enter"
  drive window "$display_title" >/dev/null
  echo "ok: Enter in 编辑框1 pressed 生成 (the hint: $hint)"
  close_display
  close_editor_expect_exit_0
}
case_icon() {
  start_program "$name"
  [ -f "$icon_file" ] || fail "no icon file given"
  drive window "$editor_title" >/dev/null
  drive paint
  read -r x y _ _ <<<"$(drive rect)"
  # The title bar's left end, above the client area.
  import -window root -crop "48x24+$((x - 4))+$((y - 24))" +repage "$work/caption.png"
  beneath="$(convert "$work/caption.png" -format '%[pixel:p{5,5}]' info:)"
  small="$(identify -format '%p %w\n' "$icon_file" | awk '$2 == 16 { print $1; exit }')"
  [ -n "$small" ] || fail "$icon_file has no 16-pixel image"
  convert "$icon_file[$small]" -background "$beneath" -flatten "$work/small.png"
  found="$(compare -metric RMSE -subimage-search "$work/caption.png" "$work/small.png" null: 2>&1 || true)"
  [[ "$found" =~ \(([0-9.e-]+)\) ]] || fail "no comparison: $found"
  awk -v d="${BASH_REMATCH[1]}" 'BEGIN { exit !(d < 0.08) }' ||
    fail "the title bar does not show the program's icon (closest match: $found)"
  echo "ok: the title bar shows the program's icon ($found)"
  close_editor_expect_exit_0
}
case_owner() {
  exe="$work/$name"
  cp "$dist/Kivorra.exe" "$exe"
  unit_geometry "$dist/form-section.bin" "$dist/kvtool"
  editor_title="$(caption 0)" display_title="$(caption 1)"
  "$KV_WINE64" explorer "/desktop=$desktop,1280x1024" "$exe" >/dev/null 2>&1 &
  started+=("$!")
  desk_drive "window $editor_title" "click $(at 按钮1)" hint "window $display_title" paint rect
  read -r dx dy dw dh <<<"$answer"
  desk_above
  [ "$above" = "above yes" ] || fail "the display window opened beneath the editor: $above"
  import -window root -crop "${dw}x${dh}+${dx}+${dy}" +repage "$work/display-before.png"
  desk_drive "window $editor_title" rect
  read -r ex ey ew eh <<<"$answer"
  # A point of the editor's client area that the display window leaves free.
  cx=$((ex + ew - 20)) cy=$((ey + eh - 20))
  ((cx >= dx + dw || cy >= dy + dh)) || fail "the display window covers the editor's corner"
  xdotool mousemove "$cx" "$cy" click 1
  desk_drive "window $editor_title" active
  for ((i = 0; i < 50; i++)); do
    desk_above
    [ "$above" = "above yes" ] && break
  done
  [ "$above" = "above yes" ] ||
    fail "after a click in the editor the display window lies beneath it: $above"
  import -window root -crop "${dw}x${dh}+${dx}+${dy}" +repage "$work/display-after.png"
  differ="$(compare -metric AE "$work/display-before.png" "$work/display-after.png" null: 2>&1 || true)"
  ((differ * 100 <= dw * dh)) ||
    fail "on the screen the editor covers the display window ($differ pixels differ)"
  echo "ok: after a click in the editor the display window stays above it, on the screen too"
  desk_drive "window $display_title" escape
  desk_drive "window $editor_title" close
}

run_case "$case_name"
