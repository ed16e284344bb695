# Sourced by the Wine test scripts, with the files the script needs:
#   source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" FILE...
# Skips the test (exit 77) when no Wine prefix or display is given, fails
# when a needed file is missing, and gives the script a work folder $work,
# a list $started of the processes it started (stopped at exit, by their
# ids; KV_TEST_KEEP=1 keeps the work folder), fail and temp_dir.
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "skipped: WINEPREFIX and DISPLAY are not set (scripts/test.sh sets them)"
  exit 77
fi
for needed in "$@"; do
  [ -e "$needed" ] || { echo "missing $needed"; exit 1; }
done

work="$(mktemp -d)"
started=()
cleanup() {
  local p
  for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${KV_TEST_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/window-keys.sh"

# The prefix's temporary folder, as the prefix's registry names it.
temp_dir() {
  local win
  win="$(sed -n 's/^"TEMP"="\(.*\)"\r\?$/\1/p' "$WINEPREFIX/user.reg" | head -n1)"
  [ -n "$win" ] || fail "no TEMP in $WINEPREFIX/user.reg"
  win="${win//\\\\//}"
  echo "$WINEPREFIX/drive_c/${win#[Cc]:/}"
}

# Starts the launcher EXE (in the folder $run_dir when set) and expects one
# message box titled "Error" holding TEXT (read by $fixtures/msgbox_probe.exe),
# then the exit code 0.
expect_error_box() {
  local exe="$1" expected="$2" pid out rc=0 i
  (cd "${run_dir:-.}" && exec wine "$exe" >/dev/null 2>&1) &
  pid=$!
  started+=("$pid")
  out="$(timeout 180 wine "$fixtures/msgbox_probe.exe" 150 "$(basename "$exe")" 2>/dev/null | tr -d '\r')" || true
  for i in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then fail "the launcher is still running after its message box"; fi
  wait "$pid" || rc=$?
  [ "$out" = "title=Error"$'\n'"text=$expected" ] || fail "message box: expected '$expected', got: $out"
  [ "$rc" = 0 ] || fail "exit code $rc after the message box"
  echo "ok: refused with '$expected'"
}

# Closes the window WINDOW as a user does, within 30 s: raise it, click its
# top left corner (the form's own background) so that it becomes the active
# window, then alt+F4. Without a window manager the X server gives keys to
# the window under the pointer, and the program to its active window; two
# copies open their editors on top of each other.
close_window() { repeat_until_gone "$1" alt+F4 activate_and_close "$1"; }
activate_and_close() {
  xdotool windowraise "$1" 2>/dev/null || true
  sleep 0.2
  xdotool mousemove --window "$1" 3 3 click 1 2>/dev/null || true
  sleep 0.3
  xdotool key alt+F4
}

# Expects the process PID of this shell to end within 20 s with exit code 0.
expect_exit_0() {
  local pid="$1" rc=0 i
  for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && fail "the program still runs after its editor window closed"
  wait "$pid" || rc=$?
  [ "$rc" = 0 ] || fail "exit code $rc"
}

# Closes the editor window EDITOR with alt+F4 and expects the program, the
# process APP_PID of this shell, to end with exit code 0.
close_editor_expect_exit_0() {
  close_window "$1"
  expect_exit_0 "$2"
}

# Checks the runtime's trace TRACE: at least WANTED closings of the display
# window, each leaving no block handed to compiled code alive. (A repeated
# key may start one generation more than asked; that is not a fault.)
expect_clean_closings() {
  local trace="$1" wanted="$2" all clean
  all="$(grep -c '^closed 0x52010003 ' "$trace" || true)"
  clean="$(grep -c '^closed 0x52010003 live_blocks 0$' "$trace" || true)"
  [ "$all" -ge "$wanted" ] && [ "$clean" = "$all" ] ||
    fail "expected $wanted closings or more, each with no live block; the trace has: $(grep closed "$trace" | sort | uniq -c)"
}

# The delivered program's GUI, for the scripts that drive it; they set
# $dist (the dist folder) and $editor (the editor window's id).

# "LEFT TOP WIDTH HEIGHT" of the editor's unit NAME, from the form data.
editor_unit() {
  "$dist/kvtool" forms inspect --json "$dist/form-section.bin" |
    jq -r --arg n "$1" '.forms[0].units[] | select(.name == $n) | "\(.left) \(.top) \(.width) \(.height)"'
}
# Clicks the editor's unit NAME at (DX, DY) from its top left corner.
click_unit() {
  local left top width height
  read -r left top width height < <(editor_unit "$1")
  [ -n "$height" ] || fail "no unit $1 in the form data"
  xdotool mousemove --window "$editor" $((left + $2)) $((top + $3)) click 1
  sleep 0.3
}
display_shown() { xdotool search --onlyvisible --name '^Kivorra$' >/dev/null 2>&1; }
# One generation: 生成, Enter on the hint, then the display window shown.
open_display() {
  local i
  click_unit 按钮1 200 20
  for i in $(seq 1 300); do
    display_shown && { sleep 1; return 0; }
    # The hint: Enter closes it once it has the focus.
    xdotool key Return
    sleep 0.3
  done
  fail "no display window after 生成"
}
# ESC closes the display window; a loaded machine may take its time, but
# the window must go within 30 s (the editor does not close on ESC, so a
# repeated key does no harm).
close_display() {
  local d
  d="$(xdotool search --onlyvisible --name '^Kivorra$' | head -n1)"
  xdotool windowfocus --sync "$d" 2>/dev/null || true
  repeat_until_gone "$d" ESC xdotool key Escape
  sleep 0.5
}
