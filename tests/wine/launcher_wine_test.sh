#!/usr/bin/env bash
# End-to-end cases of the real launcher.exe under Wine, with payloads that
# kvtool appends and the fixture libraries of the Windows build.
#   launcher_wine_test.sh CASE KVTOOL LAUNCHER_EXE FIXTURE_DIR [SAMPLE_IMAGE_WRITER]
# Skips (exit 77) only when no Wine prefix or display is given. Stops the
# processes it started, by their ids.
set -euo pipefail
case_name="$1" kvtool="$2" launcher="$3" fixtures="$4" sample_image_writer="${5:-}"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" "$kvtool" "$launcher" "$fixtures/msgbox_probe.exe"

# A name of its own, so the probe finds this case's message box only.
app="$work/kv_wine_$case_name.exe"

# Builds $app: launcher.exe with a payload of the given files
# (each SOURCE:NAME, copied under NAME first), after kvtool's own options.
make_app() {
  local opts=() files=() file_entry
  while [ "$1" != "--" ]; do opts+=("$1"); shift; done
  shift
  mkdir -p "$work/files"
  for file_entry in "$@"; do
    cp "${file_entry%%:*}" "$work/files/${file_entry##*:}"
    files+=("$work/files/${file_entry##*:}")
  done
  "$kvtool" payload append "${opts[@]}" -o "$app" "$launcher" "${files[@]}"
}

run_app() {
  local rc=0
  timeout 180 wine "$1" >/dev/null 2>&1 || rc=$?
  [ "$rc" = 0 ] || fail "$1 exited with $rc"
}

# The folder the launcher of EXE extracts into, in $dir: the prefix's
# temporary folder and the directory its payload names (kvtool reads it as
# the launcher does).
extraction_dir() {
  read_exe "$kvtool" "$1"
  [ -n "$payload_directory" ] || fail "kvtool finds no payload directory in $1"
  dir="$temp/$payload_directory"
}

# Runs $app, which must hand over to the fixture kernel in $dir, and checks
# that the runtime entry got the image section's address, holding the bytes
# given in hex.
expect_handover() {
  local exe="$1" dir="$2" head="$3" sock image loaded got expected
  [ -f "$dir/handover.txt" ] || fail "the runtime entry was not called"
  read -r sock image loaded got < <(tr -d '\r' <"$dir/handover.txt")
  # The image section's address: image base + the section's RVA, as
  # kvtool reads them from the PE headers (the launcher's own reader).
  read_exe "$kvtool" "$exe"
  [ -n "$image_section_rva" ] || fail "no program image section in $exe"
  expected="$(printf '%08X' $((image_base + image_section_rva)))"
  [ "$sock" = "sock=1000" ] || fail "GetNewSock got '$sock'"
  [ "$loaded" = "exe=$(printf '%08X' "$image_base")" ] || fail "the executable was not loaded at its image base: $loaded"
  [ "$image" = "image=$expected" ] || fail "runtime entry got '$image', the image section starts at $expected"
  [ "$got" = "head=$head" ] || fail "the image section starts with '$got', expected $head"
  echo "ok: hand-over with $image ($got)"
}

temp="$(temp_dir)"

# The cases, each a function case_NAME (tests/wine/CMakeLists.txt registers
# wine_launcher_NAME for each).
case_handover() {
  # Extraction into the directory the payload names, the hand-over of the
  # image's address, and a second run that overwrites every file.
  head -c 3000 /dev/urandom >"$work/data.bin"
  make_app -- "$fixtures/kernel_handover.dll:krnln.fne" "$work/data.bin:data.bin"
  extraction_dir "$app"
  rm -rf "$dir"
  run_app "$app"
  cmp "$dir/krnln.fne" "$fixtures/kernel_handover.dll" || fail "krnln.fne differs"
  cmp "$dir/data.bin" "$work/data.bin" || fail "data.bin differs"
  # The container's image section is empty: zeros.
  expect_handover "$app" "$dir" "$(printf '0%.0s' {1..32})"

  echo tampered >"$dir/data.bin"
  echo tampered >"$dir/krnln.fne"
  rm -f "$dir/handover.txt"
  run_app "$app"
  cmp "$dir/data.bin" "$work/data.bin" || fail "data.bin was not overwritten"
  cmp "$dir/krnln.fne" "$fixtures/kernel_handover.dll" || fail "krnln.fne was not overwritten"
  [ -f "$dir/handover.txt" ] || fail "the second run did not hand over"
  echo "ok: second run overwrote the files"
}
case_image() {
  # The delivered layout: kvtool exe build writes the program image into
  # its section; the runtime entry gets its address and finds it there.
  "$sample_image_writer" "$work/program-image.bin"
  cp "$fixtures/kernel_handover.dll" "$work/krnln.fnr"
  cp "$fixtures/kernel_no_export.dll" "$work/iext.fne"
  "$kvtool" exe build --image "$work/program-image.bin" -o "$app" "$launcher" \
    "$work/krnln.fnr" "$work/iext.fne"
  extraction_dir "$app"
  rm -rf "$dir"
  run_app "$app"
  cmp "$dir/iext.fne" "$work/iext.fne" || fail "iext.fne differs"
  expect_handover "$app" "$dir" "$(od -An -v -tx1 -N16 "$work/program-image.bin" | tr -d ' \n' | tr a-f A-F)"
}
case_no_payload() {
  cp "$launcher" "$app"
  expect_error_box "$app" "Invalid data in the file!"
}
case_box_style() {
  # The box as the user sees it: the error icon, and no owner window.
  cp "$launcher" "$app"
  wine "$app" >/dev/null 2>&1 &
  pid=$!
  started+=("$pid")
  out="$(timeout 180 "$KV_WINE64" "$fixtures/msgbox_probe.exe" 150 "$(basename "$app")" --style 2>/dev/null |
    tr -d '\r' || true)"
  wait_exit "$pid" 60 || fail "the launcher is still running after its message box"
  expected="title=Error"$'\n'"text=Invalid data in the file!"$'\n'"owner=none"$'\n'"icon=error"
  [ "$out" = "$expected" ] || fail "message box: expected '$expected', got: $out"
  echo "ok: an error icon, no owner"
}
case_no_export() {
  make_app --dir kv_wine_no_export -- "$fixtures/kernel_no_export.dll:krnln.fne"
  expect_error_box "$app" "The kernel library is invalid!"
}
case_refuses() {
  make_app --dir kv_wine_refuses -- "$fixtures/kernel_refuses.dll:KRNLN.FNR"
  expect_error_box "$app" "The interface of kernel library is invalid!"
}
case_not_a_library() {
  head -c 4000 /dev/urandom >"$work/junk.bin"
  make_app --dir kv_wine_not_a_library -- "$work/junk.bin:krnln.fne"
  expect_error_box "$app" "Failed to load kernel library!"
}

run_case "$case_name"
