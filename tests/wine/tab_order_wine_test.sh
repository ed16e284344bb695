#!/usr/bin/env bash
# The editor by the keyboard in the delivered program, dist/Kivorra.exe,
# under Wine, driven from inside Wine by tests/wine/fixtures/focus_probe
# (keys through SendInput, the focus read with GetGUIThreadInfo): the first
# focus is on 名字; Tab visits every other tab stop once, in the order the
# runtime decides from the form data (kvtool forms tab-order, the runtime's
# own code on the host, whose rules its host test states), and comes back
# to 名字, showing the focus cue;
# Shift+Tab goes the same way back; Space toggles a check box (its focus
# cue seen on the screen); Enter and Space on 生成 generate, and the focus
# is back on 生成 when the display window is closed. Closing the editor
# ends the program with exit code 0. A screenshot lands in SCREENSHOT_DIR.
#   tab_order_wine_test.sh DIST_DIR FIXTURE_DIR SCREENSHOT_DIR
set -euo pipefail
dist="$1" fixtures="$2" shots="$3"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" \
  "$dist/Kivorra.exe" "$dist/kvtool" "$dist/form-section.bin" "$fixtures/focus_probe.exe" \
  "$fixtures/gui_driver.exe"
export LC_ALL=C.UTF-8
mkdir -p "$shots"

# Tab order of the editor, as the runtime decides it from the form data.
mapfile -t expected < <("$dist/kvtool" forms tab-order --json "$dist/form-section.bin" |
  jq -r '.forms[0].tab_order[]')
stops=${#expected[@]}
[ "$stops" -gt 1 ] && [ "${expected[0]}" = 编辑框1 ] && [ "${expected[stops - 1]}" = 按钮1 ] ||
  fail "kvtool forms tab-order: ${expected[*]}"

# A name of its own, so the probe finds this run's windows only.
start_program kv_tab_order_test.exe
wait_line '^shown 0x52010001' "$trace" 120 || fail "the editor was not shown"

# The runtime gives the editor's controls the identifiers 1000, 1001, …
# in the stored order of their units (the window unit, index 0, first).
declare -A unit_names
while IFS=$'\t' read -r form index _ name _; do
  [ "$form" != 0 ] || [ "$index" = 0 ] || unit_names[$((index + 999))]="$name"
done <<<"$kv_units"
# The probe's lines with the identifiers replaced by unit names.
named() {
  local step id rest
  while read -r step id rest; do
    if [ -n "$id" ] && [ -n "${unit_names[$id]+set}" ]; then id="${unit_names[$id]}"; fi
    echo "$step${id:+ $id}${rest:+ $rest}"
  done <"$1"
}

# Runs the probe's STEPS and leaves its lines, named, in OUT.
probe() {  # probe OUT STEP...
  local out="$1"
  shift
  rm -f "$out.raw"
  timeout 600 "$KV_WINE64" "$fixtures/focus_probe.exe" --wait 60 --out "$(winpath "$out.raw")" \
    "$(basename "$exe")" "$@" >/dev/null 2>&1 || true
  [ -s "$out.raw" ] || fail "the probe wrote nothing for: $*"
  named "$out.raw" >"$out"
  if grep -q '^error' "$out"; then fail "probe ($*): $(grep '^error' "$out"), after: $(grep -v '^error' "$out" | tr '\n' ';')"; fi
}
# Expects OUT's lines from FROM on (1-based) to be LINES.
expect_lines() {  # expect_lines OUT FROM WHAT LINE...
  local out="$1" from="$2" what="$3"
  shift 3
  local got want
  got="$(tail -n +"$from" "$out" | head -n $#)"
  want="$(printf '%s\n' "$@")"
  [ "$got" = "$want" ] || fail "$what:"$'\n'"$(diff <(echo "$want") <(echo "$got") | grep '^[<>]')"
}

probe "$work/round.txt" "tab:$stops" "shift+tab:$stops"
[ "$(sed -n 1p "$work/round.txt" | cut -d' ' -f1,2)" = "start 编辑框1" ] ||
  fail "the first focus: $(sed -n 1p "$work/round.txt")"
forward=() back=()
for name in "${expected[@]:1}" 编辑框1; do forward+=("tab $name cue"); done
for ((i = ${#expected[@]} - 1; i >= 0; --i)); do back+=("shift+tab ${expected[i]} cue"); done
expect_lines "$work/round.txt" 2 "$stops presses of Tab (expected < got >)" "${forward[@]}"
echo "ok: the first focus is on 名字; $stops presses of Tab visit the other $((stops - 1)) controls in reading order and return, with the focus cue"
expect_lines "$work/round.txt" $((stops + 2)) "$stops presses of Shift+Tab (expected < got >)" "${back[@]}"
echo "ok: $stops presses of Shift+Tab go the same way back"

# The check box's focus cue on the screen: its rectangle with the focus on
# it differs from the same rectangle once the focus has moved on (same
# check state), waited for until the program has drawn it.
editor="$(xdotool search --onlyvisible --name '数据生成器' | head -n1)"
[ -n "$editor" ] || fail "no editor window on the screen"
read -r bx by <<<"$(at 选择框4)"
read -r bw bh <<<"$(unit_size 选择框4)"
box_shot() {  # box_shot FILE
  import -window "$editor" "$work/editor.png"
  convert "$work/editor.png" -crop "${bw}x${bh}+${bx}+${by}" +repage "$1"
}
probe "$work/to-box.txt" shift+tab:2
expect_lines "$work/to-box.txt" 2 "Shift+Tab from 名字" "shift+tab 按钮1 cue" "shift+tab 选择框4 cue"
probe "$work/space.txt" space:2 tab
expect_lines "$work/space.txt" 2 "Space on 选择框4, then Tab" "space 选择框4 checked=1" "space 选择框4 checked=0" \
  "tab 按钮1 cue"
echo "ok: Space toggles the check box"
box_shot "$work/box-unfocused.png"
probe "$work/back-to-box.txt" shift+tab
cue_pixels=0
for i in $(seq 1 50); do
  box_shot "$work/box-focused.png"
  cue_pixels="$(compare -metric AE "$work/box-focused.png" "$work/box-unfocused.png" null: 2>&1 || true)"
  [ "$cue_pixels" -gt 20 ] 2>/dev/null && break
  sleep 0.2
done
[ "$cue_pixels" -gt 20 ] 2>/dev/null || fail "no focus cue on 选择框4 on the screen ($cue_pixels pixels differ)"
cp "$work/editor.png" "$shots/tab-order-check-box-focus.png"
echo "ok: the focus cue shows on the screen ($cue_pixels pixels)"

probe "$work/generate.txt" tab enter close-hint close-display space close-hint close-display close
expect_lines "$work/generate.txt" 2 "Enter and Space on 生成" "tab 按钮1 cue" \
  "enter 按钮1 hint" "close-hint display" "close-display 按钮1" \
  "space 按钮1 hint" "close-hint display" "close-display 按钮1" "close"
[ "$(grep -c '^event 0 of 0x160121FE' "$trace")" = 2 ] ||
  fail "generate ran $(grep -c '^event 0 of 0x160121FE' "$trace") times, expected 2"
expect_clean_closings "$trace" 2
echo "ok: Enter and Space on 生成 generate; the focus comes back to 生成"

expect_exit_0 "$app_pid"
echo "ok: closing the editor ends the program with exit code 0"
