#!/usr/bin/env bash
# The runtime's two windows under Wine, built from the real form data by the
# forms viewer (the runtime's form layout and Win32 window system) in a Wine
# virtual desktop, compared with what the forms inspector reads from the
# same data: every control's class, rectangle, style, text, items, font and
# cursor; pixels of the display window against its background picture; no
# title bar on the display window; ESC closes only the display window; the
# window system's reads (texts as GBK, current item, check state) after a
# click of the button.
#   forms_viewer_wine_test.sh LOCALE KVTOOL DIST_DIR FIXTURE_DIR BACKGROUND SCREENSHOT_DIR
# LOCALE is the LANG to run under; BACKGROUND the picture file that the
# build wrote into the display window's form data. Skips (exit 77) when no Wine prefix or
# display is given. Stops what it started, by process id.
set -euo pipefail
locale="$1" kvtool="$2" dist="$3" fixtures="$4" background="$5" shots="$6"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" \
  "$kvtool" "$dist/form-section.bin" "$dist/iext.fne" "$fixtures/forms_viewer.exe" \
  "$fixtures/window_probe.exe" "$fixtures/gui_driver.exe"
export LANG="$locale" LC_ALL="$locale"

tag="$(echo "$locale" | tr -c 'A-Za-z0-9\n' _)"
desktop="kvforms_$tag"
trace="$work/trace.txt"
fail() { echo "FAIL ($locale): $*"; exit 1; }

# Runs a fixture inside the viewer's desktop (a program outside it does not
# see its windows) with --out FILE, and waits until FILE is complete.
# The fixtures give up after their own --wait of 60 s and say so in FILE. A
# launch that has written nothing 90 s later has not even reached that
# (seen rarely, under load, in the desktop's start of a fixture): it is
# stopped and made once more, and the test says so.
in_desktop() {
  local out="$1" attempt i pid
  shift
  for attempt in 1 2; do
    rm -f "$out"
    "$KV_WINE64" explorer "/desktop=$desktop,1280x1024" "$@" >/dev/null 2>&1 &
    pid=$!
    started+=("$pid")
    for ((i = 0; i < 900; i++)); do [ -e "$out" ] && break; sleep 0.1; done
    [ -e "$out" ] && break
    echo "note ($locale): $(basename "$1") wrote nothing in 90 s; its start is made again" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ -s "$out" ] || fail "$(basename "$1") wrote nothing to $(basename "$out")"
}
# Lists the viewer's windows with the probe.
probe() {
  local out="$1"
  shift
  in_desktop "$out" "$fixtures/window_probe.exe" --wait 60 --out "$(winpath "$out")" "$@" forms_viewer.exe
  if jq -e '.error' "$out" >/dev/null; then fail "probe: $(jq -r .error "$out")"; fi
}
# Runs driver steps on the viewer's windows; each must succeed.
drive_viewer() {
  local out="$work/driver.txt"
  in_desktop "$out" "$fixtures/gui_driver.exe" --wait 60 --out "$(winpath "$out")" forms_viewer.exe "$@"
  [ "$(grep -vc '^ok' "$out" || true)" = 0 ] && [ "$(grep -c . "$out")" = "$#" ] ||
    fail "driver steps $*: $(tr -d '\r' <"$out")"
}

mkdir -p "$shots"
"$kvtool" forms inspect --json "$dist/form-section.bin" >"$work/expected.json"
[ "$(jq '.forms[1].units[0].picture_bytes' "$work/expected.json")" = "$(stat -c %s "$background")" ] ||
  fail "$background is not the display window's picture"

# Texts written into controls once the windows exist: a value over the
# display's picture, through the window system (as GBK), and an editor text
# with a character that GBK lacks (한), set directly, which the window
# system reads back as '?'.
printf 'gbk 0x16012425 英特尔 酷睿 i7-6700K\nwide 0x160124A0 名字 한 OK\n' >"$work/texts.txt"

KV_RUNTIME_TRACE="$(winpath "$trace")" "$KV_WINE64" explorer "/desktop=$desktop,1280x1024" \
  "$fixtures/forms_viewer.exe" "$(winpath "$dist/iext.fne")" "$(winpath "$dist/form-section.bin")" \
  --texts "$(winpath "$work/texts.txt")" >/dev/null 2>&1 &
started+=("$!")
# The viewer traces "shown" once both windows are built, their texts set
# and shown: only then are they listed.
wait_line '^shown' "$trace" 120 ||
  fail "the windows were not shown; the trace has $(grep -c . "$trace" 2>/dev/null) lines; running: $(describe_processes "$(own_processes)" | tr '\n' ';')"

probe "$work/both.json" --count 2 --hover ListBox
import -window root "$work/screen.png"

# The listing as the expected data names it: the editor and the display
# window by their captions, their controls in stored order.
window_of() { jq --arg t "$2" '.windows[] | select(.text == $t)' "$1"; }
editor_caption="$(jq -r '.forms[0].units[0].caption' "$work/expected.json")"
display_caption="$(jq -r '.forms[1].units[0].caption' "$work/expected.json")"
window_of "$work/both.json" "$editor_caption" >"$work/editor.json"
window_of "$work/both.json" "$display_caption" >"$work/display.json"
[ -s "$work/editor.json" ] && [ -s "$work/display.json" ] ||
  fail "windows titled $(jq -c '[.windows[].text]' "$work/both.json"), expected '$editor_caption' and '$display_caption'"

# Fonts, as the viewer reads them from its own controls ("font ID FACE... H W I").
sed -n 's/^font \(0x[0-9A-F]*\) \(.*\) \(-\?[0-9]*\) \([0-9]*\) \([01]\)$/{"id":"\1","face":"\2","height":\3,"weight":\4,"italic":\5}/p' \
  "$trace" | jq -s 'map({(.id): .}) | add' >"$work/fonts.json"

# Every mismatch between a form's units and the probed window, one line each.
compare_form() {
  local form="$1" window="$2"
  jq -r --slurpfile fonts "$work/fonts.json" --slurpfile shown "$window" --argjson form "$form" \
    --argjson set '{"0x16012425": "英特尔 酷睿 i7-6700K", "0x160124A0": "名字 한 OK"}' '
    def bit($v; $b): (($v / $b) | floor) % 2;
    def class_of: {"label": "KvLabel", "transparent label": "KvTransparentLabel",
      "combo box": "ComboBox", "check box": "Button", "checked list box": "ListBox",
      "button": "Button", "edit box": "Edit", "picture box": "KvPictureBox",
      "shape box": "KvShapeBox"}[.kind];
    .forms[$form].units[1:] as $units
    | $shown[0].controls as $controls
    | (if ($units | length) != ($controls | length) then
         "\($units | length) units, \($controls | length) controls" else empty end),
      (range(0; [$units | length, $controls | length] | min) as $i
       | $units[$i] as $u | $controls[$i] as $c
       | ($fonts[0][$u.id] // {}) as $f
       | ("\($u.name) (\($u.id))" ) as $who
       | (if $c.class != ($u | class_of) then "\($who): class \($c.class)" else empty end),
         (if $c.rect != [$u.left, $u.top, $u.width, $u.height] then "\($who): rect \($c.rect)" else empty end),
         (if bit($c.style; 268435456) != bit($u.flags; 1) then "\($who): visibility" else empty end),
         (if bit($c.style; 65536) != bit($u.flags; 4) then "\($who): tab stop" else empty end),
         (($set[$u.id] // $u.caption // (if $u.kind == "combo box" then $u.items[0] else "" end)) as $text
          | if $c.text != $text then "\($who): text \($c.text | @json), expected \($text | @json)" else empty end),
         (if $u.items and $c.items != $u.items then "\($who): items" else empty end),
         (if $u.kind == "checked list box" and $c.current != -1 then "\($who): current \($c.current)" else empty end),
         (if $u.kind == "combo box" and $c.current != 0 then "\($who): current \($c.current)" else empty end),
         (($u.font // {"face": "SimSun", "height": -12, "weight": 400, "italic": false}) as $want
          | if [$f.face, $f.height, $f.weight, $f.italic] != [$want.face, $want.height, $want.weight, (if $want.italic then 1 else 0 end)]
            then "\($who): font \($f | @json), expected \($want | @json)" else empty end))
  ' "$work/expected.json"
}
mismatches="$(compare_form 0 "$work/editor.json"; compare_form 1 "$work/display.json")"
[ -z "$mismatches" ] ||
  fail "the windows differ from the form data:"$'\n'"$mismatches"$'\n'"the viewer's trace: $(grep -c . "$trace") lines, texts: $(grep '^text set' "$trace" | tr -d '\r' | tr '\n' ' ')"
echo "ok: both windows' controls match the form data"

# Cursors over the lists: those stored with the hand show one cursor, the
# one stored with the arrow another.
hand="$(jq -r '[.forms[0].units[1:][] | .cursor == 32649]' "$work/expected.json")"
jq -e --argjson hand "$hand" '
  [.controls | to_entries[] | select(.value.cursor != null) | {hand: $hand[.key], cursor: .value.cursor}] as $c
  | ([$c[] | select(.hand) | .cursor] | unique) as $h
  | ($h | length) == 1 and ([$c[] | select(.hand | not) | .cursor] | index($h[0]) == null)
' "$work/editor.json" >/dev/null || fail "hand cursor: $(jq -c '[.controls[].cursor]' "$work/editor.json")"
echo "ok: the hand cursor shows over exactly the controls stored with it"

# Window geometry: the editor's outer rectangle as stored, with a title bar;
# the display window frameless, its client area exactly the picture.
read -r pw ph < <(identify -format '%w %h\n' "$background")
jq -e '.rect == [50, 50, 1092, 756] and (.style / 4194304 | floor) % 4 == 3 and .client[1] - .rect[1] >= 18' \
  "$work/editor.json" >/dev/null ||
  fail "editor window: $(jq -c '{rect, client, style}' "$work/editor.json")"
jq -e --argjson w "$pw" --argjson h "$ph" '.rect == [50, 50, $w, $h] and .client == .rect
       and (.style / 2147483648 | floor) == 1 and (.style / 4194304 | floor) % 4 == 0' \
  "$work/display.json" >/dev/null || fail "display window: $(jq -c '{rect, client, style}' "$work/display.json")"
echo "ok: the editor has its title bar at 50,50 1092x756; the display window none, client ${pw}x${ph}"

# Pixels: the display window's client area is its background picture
# wherever no control lies; over the value label the text shows with the
# picture around its glyphs.
read -r cx cy cw ch < <(jq -r '.client | map(tostring) | join(" ")' "$work/display.json")
convert "$work/screen.png" -crop "${cw}x${ch}+${cx}+${cy}" +repage "$shots/display-window-$tag.png"
# Each control but the labels masked: one -draw argument each, as an array.
masks=()
while read -r mx my mw mh; do
  masks+=(-draw "rectangle $mx,$my $((mx + mw - 1)),$((my + mh - 1))")
done < <(jq -r '.controls[] | select(.class != "KvLabel") | .rect | map(tostring) | join(" ")' "$work/display.json")
convert "$shots/display-window-$tag.png" -fill magenta "${masks[@]}" "$work/shown-masked.png"
convert "$background" -background '#f0f0f0' -flatten -fill magenta "${masks[@]}" "$work/picture-masked.png"
differ="$(compare -metric AE -fuzz 3% "$work/shown-masked.png" "$work/picture-masked.png" null: 2>&1 || true)"
[ "$differ" = 0 ] || fail "$differ pixels of the display window differ from its picture outside the controls"
read -r lx ly lw lh < <(jq -r '.controls[] | select(.text == "英特尔 酷睿 i7-6700K") | .rect | map(tostring) | join(" ")' \
  "$work/display.json")
[ -n "${lw:-}" ] || fail "the value label's text was not set"
convert "$shots/display-window-$tag.png" -crop "${lw}x${lh}+${lx}+${ly}" +repage "$work/label-shown.png"
convert "$background" -crop "${lw}x${lh}+${lx}+${ly}" +repage "$work/label-picture.png"
glyphs="$(compare -metric AE -fuzz 10% "$work/label-shown.png" "$work/label-picture.png" null: 2>&1 || true)"
area=$((lw * lh))
[ "$glyphs" -gt 30 ] || fail "no text over the picture in the value label ($glyphs pixels differ)"
[ "$glyphs" -lt $((area / 2)) ] || fail "the value label hides the picture ($glyphs of $area pixels differ)"
echo "ok: the display shows its picture at 0,0; the value label's text covers $glyphs of $area pixels"

# ESC closes the display window and leaves the editor open.
drive_viewer "window $display_caption" escape
grep -q '^destroyed 0x52010003' "$trace" || fail "ESC did not close the display window"
probe "$work/after-escape.json" --count 1
[ "$(jq '.windows | length' "$work/after-escape.json")" = 1 ] &&
  [ "$(jq -r '.windows[0].text' "$work/after-escape.json")" = "$editor_caption" ] ||
  fail "after ESC: $(jq -c '[.windows[].text]' "$work/after-escape.json")"
import -window root "$work/screen.png"
read -r ex ey ew eh < <(jq -r '.windows[0].rect | map(tostring) | join(" ")' "$work/after-escape.json")
convert "$work/screen.png" -crop "${ew}x${eh}+${ex}+${ey}" +repage "$shots/editor-window-$tag.png"
echo "ok: ESC closed only the display window"

# The window system's reads after a click of the button: the list's current
# item, a check box, a combo box's text and the GBK text with its '?'.
xy_of() { jq -r --arg id "$1" '.forms[0].units[] | select(.id == $id) | "\(.left) \(.top)"' "$work/expected.json"; }
drive_viewer "window $editor_caption" "select $(xy_of 0x160123D8) 1" "check $(xy_of 0x16014EC4) 1" \
  "click $(xy_of 0x160121FE)"
wait_line '^clicked 0x160121FE' "$trace" 30 || fail "the click was not traced"
value() { grep "^value 0x52010001 $1 " "$trace" | tail -n1 | cut -d' ' -f4-; }
[ "$(value 0x160123D8)" = "item=1 checked=0 text=" ] || fail "list: $(value 0x160123D8)"
[ "$(value 0x16014EC4)" = "item=-1 checked=1 text=显示目前处理器的频率" ] || fail "check box: $(value 0x16014EC4)"
[ "$(value 0x160124AB)" = "item=0 checked=0 text=X64 兼容机" ] || fail "combo box: $(value 0x160124AB)"
[ "$(value 0x160124A0)" = "item=-1 checked=0 text=名字 ? OK" ] || fail "edit box: $(value 0x160124A0)"
[ "$(value 0x16012663)" = "item=-1 checked=0 text=" ] || fail "list with no current item: $(value 0x16012663)"
echo "ok: current item, check state and GBK texts read back after a click"

echo "ok: screenshots in $shots/editor-window-$tag.png and display-window-$tag.png"

# The viewer ends with its editor window.
drive_viewer "window $editor_caption" close
