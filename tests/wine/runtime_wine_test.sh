#!/usr/bin/env bash
# The runtime libraries under Wine, started the way the launcher starts
# them (the image_runner fixture hands a program image to krnln.fnr's
# runtime entry): refusals of damaged images (a section chain that starts
# outside the image or loops, a relocation site outside the code, form data
# that overruns its record), a missing library and a version that does not
# serve, each with one message box, exit code 3 and no code of the image
# run.
#   runtime_wine_test.sh CASE DIST_DIR FIXTURE_DIR
# Skips (exit 77) only when no Wine prefix or display is given. Stops the
# processes it started, by their ids.
set -euo pipefail
case_name="$1" dist="$2" fixtures="$3"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" "$dist/krnln.fnr" "$dist/iext.fne" "$dist/program-image.bin" \
         "$fixtures/image_runner.exe" "$fixtures/msgbox_probe.exe"

# The libraries' folder, as the launcher's extraction leaves it.
libs="$work/libs"
mkdir -p "$libs"
cp "$dist/krnln.fnr" "$dist/iext.fne" "$libs/"
cp "$dist/program-image.bin" "$work/image.bin"
# A runner of its own name, so the probe finds this case's message box only.
runner="$work/kv_runtime_$case_name.exe"
cp "$fixtures/image_runner.exe" "$runner"
export KV_RUNTIME_TRACE="$work/trace.txt"

# Replaces the first occurrence of a byte string in the image.
patch_image() {
  python3 - "$work/image.bin" "$1" "$2" <<'PY'
import sys
path, old, new = sys.argv[1], bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3])
data = open(path, 'rb').read()
at = data.find(old)
assert at >= 0, "pattern not in the image"
open(path, 'wb').write(data[:at] + new + data[at + len(new):])
PY
}

# Runs the image, reads the one message box and expects its text to begin
# with the given one.
expect_refusal() {
  local expected="$1" pid out rc=0 i
  wine "$runner" "$libs/krnln.fnr" "$work/image.bin" 0xE1000 >/dev/null 2>&1 &
  pid=$!
  started+=("$pid")
  out="$(timeout 180 wine "$fixtures/msgbox_probe.exe" 150 "$(basename "$runner")" 2>/dev/null | tr -d '\r')" || true
  for i in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program still runs after its message box"
  wait "$pid" || rc=$?
  [[ "$out" == "title=运行时错误"$'\n'"text=$expected"* ]] || fail "message box: expected '$expected', got: $out"
  [ "$rc" = 3 ] || fail "exit code $rc instead of 3"
  if [ -e "$KV_RUNTIME_TRACE" ] && grep -q '^entry' "$KV_RUNTIME_TRACE"; then
    fail "the image's entry ran"
  fi
  echo "ok: $expected"
}

# Changes 32-bit words of the image: pairs of "WHERE VALUE", where WHERE is
# an expression over the header words h(offset) and the image's words w(offset).
patch_words() {
  python3 - "$work/image.bin" "$@" <<'PY'
import struct, sys
path, pairs = sys.argv[1], sys.argv[2:]
data = bytearray(open(path, 'rb').read())
w = lambda at: struct.unpack_from('<I', data, at)[0]
h = w
for i in range(0, len(pairs), 2):
    struct.pack_into('<I', data, eval(pairs[i]), eval(pairs[i + 1]) & 0xFFFFFFFF)
open(path, 'wb').write(data)
PY
}

case "$case_name" in
  chain_loop)
    # The var section's next-header offset leads back to the const section.
    patch_words "h(0x50) + 4" "h(0x40)"
    expect_refusal "程序映像已损坏：program image: section chain: "
    ;;
  relocation_outside_code)
    # The code section's first relocation entry names a site far past its data.
    patch_words "h(0x4C) + 56" "(0x100000 << 3) | 1"
    expect_refusal "程序映像已损坏：program image: code: relocation site 0x100000 lies outside the code"
    ;;
  forms_overrun)
    # The first form record's body size reaches past the form data.
    patch_words "w(h(0x44) + 44) + 4 + w(w(h(0x44) + 44)) + 20" "0x7FFFFFF0"
    expect_refusal "程序的窗口数据已损坏："
    ;;
  damaged)
    # The first section header's offset (header word 0x24) points far away.
    python3 - "$work/image.bin" <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
struct.pack_into('<I', data, 0x24, 0x7FFFFF00)
open(path, 'wb').write(data)
PY
    expect_refusal "程序映像已损坏：program image: library references: section chain starts at 0x7FFFFF00, outside "
    ;;
  missing_library)
    rm "$libs/iext.fne"
    expect_refusal "缺少支持库 “iext”，程序无法运行。"
    ;;
  version)
    # iext's reference asks for version 3.0: the 2.0 library cannot serve it.
    patch_image "$(printf 'iext\r27bb20fdd3e145e4bee3db39ddd6e64c\r2\r' | od -An -tx1 | tr -d ' \n')" \
                "$(printf 'iext\r27bb20fdd3e145e4bee3db39ddd6e64c\r3\r' | od -An -tx1 | tr -d ' \n')"
    expect_refusal '支持库与程序不符：library 2 "iext": version 2.0 cannot serve version 3.0'
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
