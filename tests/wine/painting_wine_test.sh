#!/usr/bin/env bash
# Nothing half painted: the screen under the program's windows, read every
# 2 ms from inside Wine (tests/wine/fixtures/screen_watch) from the moment
# a window shows until it has stood still for 300 ms, never shows a black
# block where the finished window is not black: the editor at the start,
# and the display window at each of 5 openings. A block counts when it is
# more than 0.5 % of the window's client area. Whatever lies beneath the
# windows is the watcher's own magenta cover, so black can only be the
# program's.
#   painting_wine_test.sh DIST_DIR FIXTURE_DIR
set -euo pipefail
dist="$1" fixtures="$2"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" \
  "$dist/Kivorra.exe" "$dist/kvtool" "$dist/form-section.bin" "$fixtures/gui_driver.exe" \
  "$fixtures/screen_watch.exe"
export LC_ALL=C.UTF-8
name=kv_painting_test.exe
openings=5

unit_geometry "$dist/form-section.bin" "$dist/kvtool"
# Fails when a watch line says more black than a window may show.
judge() {  # judge FILE WHAT
  local line n area black
  [ -s "$1" ] || fail "$2: the watcher saw no window"
  while read -r _ n _ _ _ area _ black; do
    [ -n "$black" ] || fail "$2: the watcher says: $(cat "$1")"
    # 0.5 % of the area: black * 200 > area
    ((black * 200 <= area)) || fail "$2, opening $n: $black black pixels of $area that the finished window does not have"
    echo "ok: $2, opening $n: $black black pixels of $area"
  done < <(tr -d '\r' <"$1")
}

"$KV_WINE64" "$fixtures/screen_watch.exe" "$name" openings "$(caption 0)" 1 >"$work/editor.txt" &
watch_pid=$!
started+=("$watch_pid")
start_program "$name"
wait_exit "$watch_pid" 60 || fail "the watcher of the editor did not end"
judge "$work/editor.txt" "the editor at the start"

"$KV_WINE64" "$fixtures/screen_watch.exe" "$name" openings "$display_title" "$openings" \
  >"$work/display.txt" &
watch_pid=$!
started+=("$watch_pid")
for ((i = 1; i <= openings; i++)); do
  open_display
  wait_line "^opening $i " "$work/display.txt" 60 || fail "the watcher did not finish opening $i"
  close_display
done
wait_exit "$watch_pid" 60 || fail "the watcher of the display did not end"
judge "$work/display.txt" "the display window"

close_editor_expect_exit_0
