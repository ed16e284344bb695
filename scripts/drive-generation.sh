#!/usr/bin/env bash
# Drives one generation in the running tool as a person does, through the
# X server's mouse and keyboard: types a sample value into every editor
# field whose text the display shows, picks a logo in the Intel list,
# checks the level-2 cache box, saves the editor (OUT_DIR/editor.png), clicks 生成, closes the hint with
# Enter, saves the display window (OUT_DIR/display.png) and closes it with
# ESC. Click points come from the form data the program carries (kvtool
# forms inspect), not from numbers written here.
#
# Each key goes where a person's would: the pointer rests over the window
# that is to take it, and the key is pressed once, after the driver inside
# Wine (gui_driver.exe, which only watches here) has seen that the window
# is ready for it: the field has the keyboard focus, the hint is shown with
# its button focused, the display window is the active one. After each
# input the driver waits for its effect (the field shows the typed text,
# the list its item, the box its check); a key that has no effect fails
# the run, naming the field. Nothing is sent twice.
#
#   drive-generation.sh KVTOOL FORM_SECTION OUT_DIR DRIVER_EXE [IMAGE_NAME]
#
# Needs DISPLAY with the tool (its image named IMAGE_NAME, default
# Kivorra.exe) just started on it and no window manager (Wine's windows
# are then exactly their client areas). With KV_KEEP_DISPLAY=1 it leaves
# the display window open. Prints the paths of the two screenshots.
set -euo pipefail
kvtool="$1" form_section="$2" out="$3" driver="$4" image="${5:-Kivorra.exe}"
export LC_ALL=C.UTF-8
mkdir -p "$out"

say() { echo "drive: $*" >&2; }
fail() { echo "drive: FAILED: $*" >&2; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/gui-driver.sh"
trap stop_driver EXIT

unit_geometry "$form_section" "$kvtool"
start_driver "$driver" "$image"
drive window "$(caption 0)" >/dev/null
say "the editor window is up"
read -r origin_x origin_y _ _ <<<"$(drive rect)"

# Clicks unit NAME at (DX, DY) from its top left corner, as the mouse does;
# the pointer stays there.
click_unit() {
  local x y
  read -r x y <<<"$(at "$1")"
  xdotool mousemove $((origin_x + x + $2)) $((origin_y + y + $3)) click 1
}
# Clicks into field NAME, waits until it has the keyboard focus, replaces
# its text by typing TEXT and waits until it shows TEXT.
type_into() {
  local xy
  xy="$(at "$1")"
  drive_context="typing into $1"
  click_unit "$1" 12 8
  drive focus $xy
  xdotool key End shift+Home
  xdotool type --delay 20 "$2"
  drive expect $xy "$2"
}
# Sample values: a desktop processor of a few years ago; a field without a
# sample of its own gets "Sample N".
declare -A sample=(
  [编辑框1]="Intel Core i7 6700K" [组合框1]="Skylake" [组合框2]="91.0 W"
  [组合框3]="Socket 1151 LGA" [组合框4]="14 nm" [组合框5]="1.280 V"
  [组合框24]="4000.00 MHz" [组合框25]="x 40.0" [组合框26]="100.00 MHz"
  [组合框11]="4" [组合框12]="8"
  [组合框6]="Intel(R) Core(TM) i7-6700K CPU @ 4.00GHz"
  [组合框7]="4 x 32 KBytes" [组合框13]="8-way" [组合框8]="4 x 32 KBytes" [组合框14]="8-way"
  [组合框9]="4 x 256 KBytes" [组合框15]="4-way" [组合框10]="8 MBytes" [组合框16]="16-way"
  [组合框17]="6" [组合框18]="E" [组合框19]="3" [组合框20]="6" [组合框21]="5E" [组合框22]="R0"
  [组合框23]="MMX, SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2, EM64T, VT-x, AES, AVX, AVX2, FMA3")
# Every field whose text the display shows, as the routines' own tables
# list them (kvtool forms transfers): the transfers' sources and the live
# values' editor texts.
fields=()
while IFS=$'\t' read -r _ field _; do fields+=("$field"); done < <("$kvtool" forms transfers --lines)
[ "${#fields[@]}" -gt 0 ] || fail "kvtool forms transfers lists no field"
n=0
for field in "${fields[@]}"; do
  n=$((n + 1))
  type_into "$field" "${sample[$field]:-Sample $n}"
done
say "typed into ${#fields[@]} fields"
# The logo: the sixth entry of the Intel list, reached with the keyboard
# after a click on the list's first line.
drive_context="the logo list"
click_unit 选择列表框1 80 8
drive focus $(at 选择列表框1)
xdotool key Home Down Down Down Down Down
drive item $(at 选择列表框1) 5
# Show the machine's own level-2 cache instead of the typed text.
drive_context="选择框4"
read -r _ box_height <<<"$(unit_size 选择框4)"
click_unit 选择框4 8 $((box_height / 2))
drive checked $(at 选择框4) 1
save_window "$out/editor.png"

drive_context="生成 and its hint"
read -r _ button_height <<<"$(unit_size 按钮1)"
click_unit 按钮1 200 $((button_height / 2))
read -r bx by bw bh hint <<<"$(drive box)"
say "hint: $hint; Enter with the pointer over it"
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2))
xdotool key Return
drive nobox

drive_context="the display window"
drive window "$(caption 1)" >/dev/null
say "the display window is up"
save_window "$out/display.png"
if [ "${KV_KEEP_DISPLAY:-}" != 1 ]; then
  read -r x y w h <<<"$(drive rect)"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  drive active
  xdotool key Escape
  drive gone "$(caption 1)"
fi

echo "$out/editor.png"
echo "$out/display.png"
