#!/usr/bin/env bash
# The process ends, with its exit code, on every path, and the runtime's
# window system has been closed before it did (its windows, classes and
# COM go on the program's thread, never when the library unloads): the
# trace's last line is "window system closed". Each end is awaited by the
# process's state within a bound (wait_exit), never by a pause.
#   editor_closed        the editor closed: the message loop ends and the
#                        program's own exit service ends the process, exit 0
#   editor_closed_display the same with the display window open
#   refused_image        a damaged program image: one refusal box, exit 3,
#                        before any window exists
#   refused_with_windows a fault in the button's handler while the editor is
#                        open: the runtime's error box, exit 4 (a fault)
#   process_end_wine_test.sh CASE DIST_DIR FIXTURE_DIR WRITE_HOSTILE_IMAGE
set -euo pipefail
case_name="$1" dist="$2" fixtures="$3" hostile="$4"
source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" "$dist/Kivorra.exe" "$dist/krnln.fnr" \
  "$dist/iext.fne" "$dist/program-image.bin" "$dist/form-section.bin" "$dist/kvtool" \
  "$fixtures/image_runner.exe" "$fixtures/msgbox_probe.exe" "$fixtures/gui_driver.exe" "$hostile"

# Expects the trace to end with the window system's close, after the
# program's own exit service when `exit_line` is given.
expect_closed_before_end() {
  local exit_line="${1:-}"
  [ "$(tail -n1 "$trace" | tr -d '\r')" = "window system closed" ] ||
    fail "the window system was not closed before the process ended; the trace ends: $(tail -n3 "$trace")"
  if [ -n "$exit_line" ]; then
    grep -qx "$exit_line" "$trace" || fail "no '$exit_line' in the trace: $(tail -n5 "$trace")"
  fi
}

# The image through a runner of its own name (wine_test_common.sh).
prepare_image_runner "kv_end_$case_name.exe"

# The cases, each a function case_NAME (tests/wine/CMakeLists.txt registers
# wine_runtime_end_NAME for each).
case_editor_closed() {
  start_program kv_end_editor.exe
  close_editor_expect_exit_0
  expect_closed_before_end "exit 0 live_blocks 0"
}
# Opening the display waits for the hint's focus: nothing runs beside it.
case_editor_closed_display() {  # ctest: alone
  start_program kv_end_display.exe
  open_display
  close_editor_expect_exit_0
  # The display was open when the editor closed, and took the program's
  # end with it (the runtime destroys it as the user interface ends).
  grep -q '^shown 0x52010003' "$trace" || fail "the display window was not open"
  ! grep -q '^closed 0x52010003 ' "$trace" || fail "the display window was closed before the editor"
  expect_closed_before_end "exit 0 live_blocks 0"
}
case_refused_image() {
  # The first section header's offset (header word 0x24) points far away.
  hostile_image damaged
  start_image
  out="$(next_box)"
  [[ "$out" == "title=运行时错误"$'\n'"text=程序映像已损坏："* ]] || fail "no refusal box: $out"
  expect_exit 3
  ! grep -q '^entry' "$trace" 2>/dev/null || fail "the image's entry ran"
}
case_refused_with_windows() {
  hostile_image click_fault
  start_image
  on_editor "click $(at 按钮1)" || fail "the button was not clicked"
  out="$(next_box)"
  [[ "$out" == "title=运行时错误"$'\n'"text=编译代码发生异常 0x"* ]] || fail "no fault box: $out"
  # A fault in compiled code, not a refusal (3).
  expect_exit 4
  expect_closed_before_end
}

run_case "$case_name"
echo "ok: $case_name ended with exit code $exit_code"
