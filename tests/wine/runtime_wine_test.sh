#!/usr/bin/env bash
# The runtime libraries under Wine, started the way the launcher starts
# them (the image_runner fixture hands a program image to krnln.fnr's
# runtime entry): refusals of damaged images (a section chain that starts
# outside the image or loops, a relocation site outside the code, form data
# that overruns its record), a missing library and a version that does not
# serve, each with one message box, exit code 3 and no code of the image
# run. Hostile images written by write_hostile_image: form data the program
# check refuses before any window is built (an identifier twice, fonts out
# of range, background pictures no decoder takes or over the bound) and a
# DLL library planted beside the program, refused the same way; a fault in
# compiled code (the entry, a handler, a handler inside another's service, a
# click; a breakpoint, a division by zero, endless recursion, a corrupt or
# ended exception chain, a return with the stack moved) ending in the
# runtime's error box that names the code offset called, and exit code 4;
# a picture that fails to decode at run time, one error box, after which
# the program goes on.
#   runtime_wine_test.sh CASE DIST_DIR FIXTURE_DIR WRITE_HOSTILE_IMAGE
# Skips (exit 77) only when no Wine prefix or display is given. Stops the
# processes it started, by their ids.
set -euo pipefail
case_name="$1" dist="$2" fixtures="$3" hostile="$4"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" "$dist/krnln.fnr" "$dist/iext.fne" "$dist/program-image.bin" \
         "$fixtures/image_runner.exe" "$fixtures/msgbox_probe.exe" "$fixtures/gui_driver.exe" \
         "$fixtures/window_probe.exe" "$fixtures/kernel_handover.dll" "$hostile" "$dist/kvtool" \
         "$dist/form-section.bin" "$dist/Kivorra.exe"

# The image through a runner of its own name (wine_test_common.sh), so the
# probe finds this case's message box only; the libraries' folder as the
# launcher's extraction leaves it.
prepare_image_runner "kv_runtime_$case_name.exe"

# Runs the image, reads the one message box and expects its text to begin
# with the given one (and to end with the second one, when given).
expect_refusal() {
  local expected="$1" ending="${2:-}" out
  start_image
  out="$(next_box)"
  # No box at all is a failure of its own: say whether the program still
  # runs, and what it was doing.
  if [[ "$out" != title=* ]]; then
    echo "probe: $out"
    echo "the program's errors: $(tail -n 20 "$work/wine.log")"
    if ! wait_exit "$pid" 1; then
      fail "no message box within 150 s, and the program still runs; its threads: $(process_state "$pid")"
    fi
    fail "no message box; the program ended with exit code $exit_code"
  fi
  [[ "$out" == "title=运行时错误"$'\n'"text=$expected"* ]] || fail "message box: expected '$expected', got: $out"
  [[ "$out" == *"$ending" ]] || fail "message box: expected it to end with '$ending', got: $out"
  expect_exit 3
  # The refusal writes its English text to the trace before the box shows,
  # window system or not; the image's entry never ran.
  grep -q '^refused: ' "$trace" 2>/dev/null ||
    fail "no refusal in the trace: $(cat "$trace" 2>/dev/null || echo 'no trace written')"
  ! grep -q '^entry' "$trace" || fail "the image's entry ran: $(cat "$trace")"
  echo "ok: ${out#*text=} ($(grep '^refused: ' "$trace"))"
}

# How the fault box of each appended routine (write_hostile_image) begins.
declare -A fault_text=(
  [ud2]="编译代码发生异常 0xC000001D（非法指令）"
  [int3]="编译代码发生异常 0x80000003（断点）"
  [divide_by_zero]="编译代码发生异常 0xC0000094（整数除以零）"
  [recursion]="编译代码发生异常 0xC00000FD（栈溢出）"
  [chain_garbage]="编译代码发生异常 0x80000003（断点）"
  [chain_end]="编译代码发生异常 0x80000003（断点）"
  [ret4]="编译代码返回时栈指针比调用前高 4 字节"
)

# Expects the runtime's error box about a fault in compiled code: it
# begins as fault_text gives for ROUTINE and names the code offset of the
# routine called (which write_hostile_image printed into $work/routine.txt);
# then exit code 4, a fault in compiled code, not 3, a refusal.
expect_fault_box() {
  local out="$1" routine="$2" called
  called="$(cat "$work/routine.txt")"
  [[ "$out" == "title=运行时错误"$'\n'"text=${fault_text[$routine]}，程序无法继续运行。"* ]] ||
    fail "no fault box beginning '${fault_text[$routine]}': $out"
  [[ "$out" == *$'\n'"被调用的例程：代码偏移 $called"[；。]* ]] || fail "the box does not name $called: $out"
  expect_exit 4
  grep -q "^fault " "$trace" || fail "no fault in the trace"
  echo "ok: ${out#*text=}"
}
# A fault in the routine $2 (a key of fault_text) appended as the image's
# entry or as the editor window's event 0 ($1: entry or handler).
expect_fault_in() {
  hostile_image "$1_$2"
  start_image
  expect_fault_box "$(next_box)" "$2"
}


# The cases, each a function case_NAME (tests/wine/CMakeLists.txt registers
# wine_runtime_NAME for each).
case_damaged() {
    # The first section header's offset (header word 0x24) points far away.
    hostile_image damaged
    expect_refusal "程序映像已损坏：支持库引用：段链起于 0x7FFFFF00，在 "
}
case_chain_loop() {
    # The var section's next-header offset leads back to the const section.
    hostile_image chain_loop
    expect_refusal "程序映像已损坏：段链："
}
case_relocation_outside_code() {
    # The code section's first relocation entry names a site far past its data.
    hostile_image relocation_outside_code
    expect_refusal "程序映像已损坏：代码：重定位位置 0x100000 在代码（0x"
}
case_forms_overrun() {
    # The first form record's body size reaches past the form data.
    hostile_image forms_overrun
    expect_refusal "程序的窗口数据已损坏："
}
case_missing_library() {
    rm "$libs/iext.fne"
    expect_refusal "缺少支持库 “iext”，程序无法运行。"
}
case_version() {
    # iext's reference asks for version 3.0: the 2.0 library cannot serve it.
    hostile_image version
    expect_refusal '支持库与程序不符：支持库 2 “iext”：版本 2.0 无法满足所要求的版本 3.0'
}
case_duplicate_form() {
    hostile_image duplicate_form
    expect_refusal "程序的窗口数据已损坏：窗口 0x52010001 在窗口数据中出现两次"
}
case_duplicate_unit() {
    hostile_image duplicate_unit
    expect_refusal "程序的窗口数据已损坏：窗口 0x52010001，控件 0x" "：控件标识符在窗口中出现两次"
}
case_fonts_int_min() {
    hostile_image fonts_int_min
    expect_refusal "程序的窗口数据已损坏：窗口 0x52010001，控件 0x" "：字体高度 -2147483648 在 -1000..1000 之外"
}
case_huge_background() {
    hostile_image huge_background
    expect_refusal "程序的窗口数据已损坏：窗口 0x52010003，控件 0x06010002：背景图片：PNG 图片：大小 11000×11000 像素，有一边超过 4096"
}
case_background_ihdr_only() {
    hostile_image background_ihdr_only
    expect_refusal "程序的窗口数据已损坏：窗口 0x52010003，控件 0x06010002：背景图片：PNG 图片：文件在 0x21 处结束，没有 IEND 数据块"
}
case_dll_planted() {
    # The library the image names lies beside the program (also the
    # current folder) and beside the libraries: neither is the system folder.
    hostile_image dll_planted
    for folder in "$work" "$libs"; do cp "$fixtures/kernel_handover.dll" "$folder/planted.dll"; done
    cd "$work"
    expect_refusal "程序映像无法装载：DLL 函数 0（GetNewSock，在 planted.dll 中）：系统文件夹中没有这个库"
}
case_fault_entry() { expect_fault_in entry ud2; }
case_fault_handler() { expect_fault_in handler ud2; }
case_fault_nested() {
  # The generate handler runs as the editor's event 0; the display's
  # event 0, raised inside its command 0x320, faults.
  hostile_image nested_fault
  start_image
  out="$(next_box)"
  [[ "$out" == *"text=为了显示效果的逼真本窗口无标题"* ]] || fail "no hint box first: $out"
  expect_fault_box "$(next_box)" ud2
}
case_fault_click() {
  hostile_image click_fault
  start_image
  on_editor "click $(at 按钮1)" || fail "the button was not clicked"
  expect_fault_box "$(next_box)" ud2
}
case_picture_at_run_time() {
  # Logo 1 (list 1, item 1) is a PNG whose structure passes and whose
  # image data is no deflate stream: one error box, and the program goes on.
  hostile_image logo_undecodable
  start_image
  on_editor "select $(at 选择列表框1) 1" "click $(at 按钮1)" || fail "the logo was not chosen and generated"
  out="$(next_box)"
  [[ "$out" == *"text=为了显示效果的逼真本窗口无标题"* ]] || fail "no hint box first: $out"
  out="$(next_box)"
  [ "$out" = "title=运行时错误"$'\n'"text=控件 0x160123F7 的图片无法显示：图片无法解码。程序将继续运行。" ] \
    || fail "picture box: $out"
  # The display is shown once the fill handler has returned.
  wait_line "^shown 0x52010003" "$trace" 30 || fail "the display was not shown after the box"
  close_windows "$(basename "$runner")" 2 || fail "the two windows were not there to close"
  expect_exit 0
  echo "ok: one error box for the picture, the program went on"
}
case_background_at_run_time() {
  # The display window, opened at the start, has a background whose
  # structure passes and whose image data is no deflate stream: one
  # error box, then the window opens without it and the program goes on.
  hostile_image background_undecodable
  start_image
  out="$(next_box)"
  [[ "$out" == *"text=为了显示效果的逼真本窗口无标题"* ]] || fail "no hint box first: $out"
  out="$(next_box)"
  [ "$out" = "title=运行时错误"$'\n'"text=窗口 0x52010003 的背景图片无法显示：图片无法解码。程序将继续运行。" ] \
    || fail "background box: $out"
  on_editor "window Kivorra" || fail "the display window did not open after the box"
  close_windows "$(basename "$runner")" 2 || fail "the two windows were not there to close"
  expect_exit 0
  echo "ok: one error box for the background, the program went on"
}
case_fault_entry_int3() { expect_fault_in entry int3; }
case_fault_entry_divide_by_zero() { expect_fault_in entry divide_by_zero; }
case_fault_entry_recursion() { expect_fault_in entry recursion; }
case_fault_entry_chain_garbage() { expect_fault_in entry chain_garbage; }
case_fault_entry_chain_end() { expect_fault_in entry chain_end; }
case_fault_entry_ret4() { expect_fault_in entry ret4; }
case_fault_handler_chain_garbage() { expect_fault_in handler chain_garbage; }
case_fault_handler_chain_end() { expect_fault_in handler chain_end; }
case_fault_handler_ret4() { expect_fault_in handler ret4; }

run_case "$case_name"
