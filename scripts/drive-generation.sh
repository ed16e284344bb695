#!/usr/bin/env bash
# Drives one generation in the running tool as a user would: types sample
# values into the editor's fields, picks a logo in the Intel list, checks
# the level-2 cache box, saves the editor (OUT_DIR/editor.png), clicks 生成,
# closes the hint with Enter, saves the display window (OUT_DIR/display.png)
# and closes it with ESC. Click points come from the form data the program
# carries (kvtool forms inspect), not from numbers written here.
#
#   drive-generation.sh KVTOOL FORM_SECTION OUT_DIR
#
# Needs DISPLAY with the tool just started on it and no window manager
# (Wine's windows are then exactly their client areas). With KV_APP_PID set
# to the tool's process it stops waiting when the process has ended; with
# KV_KEEP_DISPLAY=1 it leaves the display window open. Prints the paths of
# the two screenshots.
set -euo pipefail
kvtool="$1" form_section="$2" out="$3"
export LC_ALL=C.UTF-8
wait_seconds="${KV_WAIT_SECONDS:-180}"
editor_title='数据生成器'
display_title='^Kivorra$'
mkdir -p "$out"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

say() { echo "drive: $*" >&2; }
fail() { echo "drive: FAILED: $*" >&2; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/window-keys.sh"

# "NAME LEFT TOP WIDTH HEIGHT" for every unit of the editor window.
geometry="$("$kvtool" forms inspect --json "$form_section" | /usr/bin/python3 -c '
import json, sys
for form in json.load(sys.stdin)["forms"]:
    if form["id"] == "0x52010001":
        for u in form["units"]:
            if u["name"]:
                print(u["name"], u["left"], u["top"], u["width"], u["height"])
')"
unit() {
  local line
  line="$(awk -v n="$1" '$1 == n { print $2, $3, $4, $5 }' <<<"$geometry")"
  [ -n "$line" ] || fail "no unit $1 in the editor's form data"
  echo "$line"
}

still_running() {
  [ -z "${KV_APP_PID:-}" ] || kill -0 "$KV_APP_PID" 2>/dev/null ||
    fail "the program ended before the $1 appeared"
}

# Waits until COMMAND prints a window id and prints it.
#   wait_for WHAT COMMAND...
wait_for() {
  local what="$1" i id
  shift
  for ((i = 0; i < wait_seconds * 5; i++)); do
    still_running "$what"
    id="$("$@")"
    if [ -n "$id" ]; then echo "$id"; return; fi
    sleep 0.2
  done
  fail "the $what did not appear within $wait_seconds s"
}
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort || true; }
# The first visible window whose name matches.
first_visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true; }
# The first visible window that is not in the list $1.
first_new() { comm -13 <(echo "$1") <(visible_windows) | head -n1; }

# Clicks a unit of the editor at (dx, middle) from its left edge.
click_unit() {
  local name="$1" dx="${2:-12}" left top width height
  read -r left top width height < <(unit "$name")
  xdotool mousemove --window "$editor" $((left + dx)) $((top + height / 2)) click 1
  sleep 0.2
}

# The number of pixels of the unit $1 that differ between two screenshots
# of the editor.
unit_pixels_differ() {
  local left top width height
  read -r left top width height < <(unit "$1")
  convert "$2" -crop "${width}x${height}+${left}+${top}" +repage "$scratch/a.png"
  convert "$3" -crop "${width}x${height}+${left}+${top}" +repage "$scratch/b.png"
  compare -metric AE "$scratch/a.png" "$scratch/b.png" null: 2>&1 || true
}

# Types into a field and waits until the field shows something new. A
# busy machine may drop the first keys while the new window is still
# settling, so a field whose pixels stay the same (a caret changes a
# few) is typed into again.
type_into() {
  local attempt i changed
  import -window "$editor" "$scratch/before.png"
  for attempt in 1 2 3; do
    click_unit "$1"
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
    for ((i = 0; i < 15; i++)); do
      sleep 0.2
      import -window "$editor" "$scratch/after.png"
      changed="$(unit_pixels_differ "$1" "$scratch/before.png" "$scratch/after.png")"
      [[ "$changed" =~ ^[0-9]+$ ]] && [ "$changed" -gt 40 ] && return
    done
    say "$1 does not show what was typed (attempt $attempt)"
  done
  fail "$1 does not show '$2' after three attempts"
}

editor="$(wait_for "editor window" first_visible "$editor_title")"
say "editor window $editor is up"
sleep 1
xdotool windowfocus --sync "$editor" 2>/dev/null || true

# Sample values: a desktop processor of a few years ago.
type_into 编辑框1 "Intel Core i7 6700K"
type_into 组合框1 "Skylake"
type_into 组合框2 "91.0 W"
type_into 组合框3 "Socket 1151 LGA"
type_into 组合框4 "14 nm"
type_into 组合框5 "1.280 V"
type_into 组合框24 "4000.00 MHz"
type_into 组合框25 "x 40.0"
type_into 组合框26 "100.00 MHz"
type_into 组合框11 "4"
type_into 组合框12 "8"
# The logo: the sixth entry of the Intel list, reached with the keyboard
# after a click on the list's first line.
click_unit 选择列表框1 80
xdotool key Home
for _ in 1 2 3 4 5; do xdotool key Down; done
# Show the machine's own level-2 cache instead of the typed text.
click_unit 选择框4 8
sleep 0.5
import -window "$editor" "$out/editor.png"

before="$(visible_windows)"
click_unit 按钮1 200
hint="$(wait_for "hint message box" first_new "$before")"
say "hint message box $hint is up; closing it with Enter"
xdotool windowfocus --sync "$hint" 2>/dev/null || true
repeat_until_gone "$hint" Enter xdotool key Return

display="$(wait_for "display window" first_visible "$display_title")"
say "display window $display is up"
sleep 2
import -window "$display" "$out/display.png"
if [ "${KV_KEEP_DISPLAY:-}" != 1 ]; then
  xdotool windowfocus --sync "$display" 2>/dev/null || true
  repeat_until_gone "$display" ESC xdotool key Escape
fi

echo "$out/editor.png"
echo "$out/display.png"
