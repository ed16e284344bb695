#!/usr/bin/env bash
# The runtime's two windows under Wine, built from the real form data by the
# forms viewer (the runtime's form layout and Win32 window system) in a Wine
# virtual desktop, compared with what the runtime intends for them, which
# the viewer writes from the runtime's own settings and font choice: each
# window's title, rectangle and frame, and every control's class,
# rectangle, style, text, items and current item as the window probe reads
# them from another process, and its font as the viewer reads it; the
# cursor over the lists; pixels of the display window against its
# background picture; ESC closes only the display window; the window
# system's reads (texts as GBK, current item, check state) after a click
# of the button.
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
# Lists the viewer's windows with the probe, as lines (probe_lines.h).
probe() {
  local out="$1"
  shift
  in_desktop "$out" "$fixtures/window_probe.exe" --wait 60 --lines --out "$(winpath "$out")" "$@" \
    forms_viewer.exe
  if grep -q '^error' "$out"; then fail "probe: $(cut -f2 "$out")"; fi
}
# Runs driver steps on the viewer's windows; each must succeed.
drive_viewer() {
  local out="$work/driver.txt"
  in_desktop "$out" "$fixtures/gui_driver.exe" --wait 60 --out "$(winpath "$out")" forms_viewer.exe "$@"
  [ "$(grep -vc '^ok' "$out" || true)" = 0 ] && [ "$(grep -c . "$out")" = "$#" ] ||
    fail "driver steps $*: $(tr -d '\r' <"$out")"
}

mkdir -p "$shots"
unit_geometry "$dist/form-section.bin" "$kvtool"
editor_caption="$(caption 0)"
display_caption="$(caption 1)"
[ "$("$kvtool" forms inspect --json "$dist/form-section.bin" | jq '.forms[1].units[0].picture_bytes')" = \
  "$(stat -c %s "$background")" ] || fail "$background is not the display window's picture"

# Texts written into controls once the windows exist: a value over the
# display's picture, through the window system (as GBK), and an editor text
# with a character that GBK lacks (한), set directly, which the window
# system reads back as '?'.
printf 'gbk 0x16012425 英特尔 酷睿 i7-6700K\nwide 0x160124A0 名字 한 OK\n' >"$work/texts.txt"

# The viewer writes what the runtime intends for each window and control
# (intended.txt) before it traces "shown" once both windows are built,
# their texts set and shown: only then are they listed.
KV_RUNTIME_TRACE="$(winpath "$trace")" "$KV_WINE64" explorer "/desktop=$desktop,1280x1024" \
  "$fixtures/forms_viewer.exe" "$(winpath "$dist/iext.fne")" "$(winpath "$dist/form-section.bin")" \
  --texts "$(winpath "$work/texts.txt")" --lines "$(winpath "$work/intended.txt")" >/dev/null 2>&1 &
started+=("$!")
wait_line '^shown' "$trace" 120 ||
  fail "the windows were not shown; the trace has $(grep -c . "$trace" 2>/dev/null) lines; running: $(describe_processes "$(own_processes)" | tr '\n' ';')"
[ -s "$work/intended.txt" ] || fail "the viewer wrote no lines: $(grep '^lines' "$trace")"

probe "$work/shown.txt" --count 2 --hover ListBox
import -window root "$work/screen.png"

# The lines of a listing (probe_lines.h): its windows' up to FRAME, its
# controls' up to CURRENT, each sorted, for diff.
window_lines() { grep -P '^[^\t]*\twindow\t' "$1" | cut -f1-7 | LC_ALL=C sort; }
control_lines() { grep -vP '^[^\t]*\twindow\t' "$1" | cut -f1-12 | LC_ALL=C sort; }
# Fails with the differing lines (< intended, > shown) when two differ.
expect_same() {  # expect_same WHAT INTENDED SHOWN
  cmp -s "$2" "$3" && return 0
  fail "$1 differ from what the runtime intends (< intended, > shown):"$'\n'"$(diff "$2" "$3" | grep '^[<>]' || true)"
}

# Each window's title, rectangle and frame, and each control's class,
# rectangle, visibility, tab stop, text, items and current item, as the
# probe reads them from outside, against what the runtime intends.
window_lines "$work/intended.txt" >"$work/windows-intended.txt"
window_lines "$work/shown.txt" >"$work/windows-shown.txt"
expect_same "the windows" "$work/windows-intended.txt" "$work/windows-shown.txt"
control_lines "$work/intended.txt" >"$work/controls-intended.txt"
control_lines "$work/shown.txt" >"$work/controls-shown.txt"
expect_same "the controls" "$work/controls-intended.txt" "$work/controls-shown.txt"
# The font the runtime chose for each control against the font it has.
grep -vP '^[^\t]*\twindow\t' "$work/intended.txt" | cut -f1,2,14-17 | LC_ALL=C sort >"$work/fonts-intended.txt"
grep -vP '^[^\t]*\twindow\t' "$work/intended.txt" | cut -f1,2,18- | LC_ALL=C sort >"$work/fonts-shown.txt"
expect_same "the controls' fonts" "$work/fonts-intended.txt" "$work/fonts-shown.txt"
echo "ok: both windows and their $(grep -c . "$work/controls-shown.txt") controls are as the runtime intends: class, rectangle, style, text, items, current item and font"

# Cursors over the lists: those stored with the hand show one cursor, the
# ones stored with the arrow another.
declare -A stored_cursor
while IFS=$'\t' read -r title index _ _ _ _ _ _ _ _ _ _ cursor _; do
  stored_cursor["$title $index"]="$cursor"
done < <(grep -vP '^[^\t]*\twindow\t' "$work/intended.txt")
hand="" arrows=() hovered=0
while IFS=$'\t' read -r title index _ _ _ _ _ _ _ _ _ _ shown_cursor; do
  [ "$shown_cursor" != - ] || continue
  hovered=$((hovered + 1))
  if [ "${stored_cursor["$title $index"]}" = 32649 ]; then
    [ -z "$hand" ] || [ "$hand" = "$shown_cursor" ] ||
      fail "hand cursor: two controls stored with the hand show $hand and $shown_cursor"
    hand="$shown_cursor"
  else
    arrows+=("$shown_cursor")
  fi
done < <(grep -vP '^[^\t]*\twindow\t' "$work/shown.txt")
[ -n "$hand" ] && [ "${#arrows[@]}" -gt 0 ] ||
  fail "hand cursor: $hovered lists hovered, hand '$hand', others '${arrows[*]}'"
for cursor in "${arrows[@]}"; do
  [ "$cursor" != "$hand" ] || fail "hand cursor: a list stored with the arrow shows the hand $hand"
done
echo "ok: the hand cursor shows over exactly the controls stored with it"

# Window geometry beyond the frame's kind: the editor's title bar has its
# height; the display window's client area is exactly the window, and the
# picture's size.
read -r pw ph < <(identify -format '%w %h\n' "$background")
while IFS=$'\t' read -r title _ left top width height _ cleft ctop cwidth cheight; do
  if [ "$title" = "$editor_caption" ]; then
    [ $((ctop - top)) -ge 18 ] || fail "editor window: its client area starts $((ctop - top)) pixels below its top"
  elif [ "$title" = "$display_caption" ]; then
    [ "$left $top $width $height" = "$cleft $ctop $cwidth $cheight" ] && [ "$width $height" = "$pw $ph" ] ||
      fail "display window: $left,$top ${width}x$height, client $cleft,$ctop ${cwidth}x$cheight, picture ${pw}x$ph"
    display_client=("$cleft" "$ctop" "$cwidth" "$cheight")
  fi
done < <(grep -P '^[^\t]*\twindow\t' "$work/shown.txt")
[ -n "${display_client[*]:-}" ] || fail "no display window titled '$display_caption'"
echo "ok: the editor has its title bar; the display window none, client ${pw}x${ph}"

# Pixels: the display window's client area is its background picture
# wherever no control lies; over the value label the text shows with the
# picture around its glyphs.
read -r cx cy cw ch <<<"${display_client[*]}"
convert "$work/screen.png" -crop "${cw}x${ch}+${cx}+${cy}" +repage "$shots/display-window-$tag.png"
# Each control but the labels masked: one -draw argument each, as an array.
masks=() lw=""
while IFS=$'\t' read -r title _ class mx my mw mh _ _ text _; do
  [ "$title" = "$display_caption" ] || continue
  [ "$class" = KvLabel ] || masks+=(-draw "rectangle $mx,$my $((mx + mw - 1)),$((my + mh - 1))")
  if [ "$text" = "英特尔 酷睿 i7-6700K" ]; then read -r lx ly lw lh <<<"$mx $my $mw $mh"; fi
done < <(grep -vP '^[^\t]*\twindow\t' "$work/shown.txt")
convert "$shots/display-window-$tag.png" -fill magenta "${masks[@]}" "$work/shown-masked.png"
convert "$background" -background '#f0f0f0' -flatten -fill magenta "${masks[@]}" "$work/picture-masked.png"
differ="$(compare -metric AE -fuzz 3% "$work/shown-masked.png" "$work/picture-masked.png" null: 2>&1 || true)"
[ "$differ" = 0 ] || fail "$differ pixels of the display window differ from its picture outside the controls"
[ -n "$lw" ] || fail "the value label's text was not set"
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
probe "$work/after-escape.txt" --count 1
window_lines "$work/after-escape.txt" >"$work/windows-after-escape.txt"
[ "$(cut -f1 "$work/windows-after-escape.txt")" = "$editor_caption" ] ||
  fail "after ESC: $(cut -f1 "$work/windows-after-escape.txt" | tr '\n' ';')"
import -window root "$work/screen.png"
read -r ex ey ew eh < <(cut -f3-6 "$work/windows-after-escape.txt")
convert "$work/screen.png" -crop "${ew}x${eh}+${ex}+${ey}" +repage "$shots/editor-window-$tag.png"
echo "ok: ESC closed only the display window"

# The window system's reads after a click of the button: the list's current
# item, a check box, a combo box's text and the GBK text with its '?'.
drive_viewer "window $editor_caption" "select $(at 0x160123D8) 1" "check $(at 0x16014EC4) 1" \
  "click $(at 0x160121FE)"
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
