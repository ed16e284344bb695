#!/usr/bin/env bash
# The delivered launcher (dist/Kivorra.exe) under Wine with payloads an
# attacker would make (tests/wine/craft_payload.py writes them on the
# launcher and program image of dist/Kivorra.exe) and with a hostile
# extraction folder. In every case nothing is written outside the
# extraction directory: the prefix's drive C and the working directory are
# listed before and after (files with size and time).
#   hostile_payload_wine_test.sh CASE DIST_DIR FIXTURE_DIR
# Skips (exit 77) only when no Wine prefix or display is given. Stops the
# processes it started, by their ids.
set -euo pipefail
case_name="$1" dist="$2" fixtures="$3"
craft="$(dirname "${BASH_SOURCE[0]}")/craft_payload.py"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" \
  "$dist/Kivorra.exe" "$fixtures/msgbox_probe.exe" "$fixtures/window_probe.exe" \
  "$fixtures/file_holder.exe" "$fixtures/kernel_handover.dll"
export LC_ALL=C.UTF-8

temp="$(temp_dir)"
drive_c="$WINEPREFIX/drive_c"

# Programs run from an empty working directory of their own.
cwd="$work/cwd"
run_dir="$cwd"
mkdir -p "$cwd"
app="$work/kv_hostile_$case_name.exe"
"$craft" strip "$dist/Kivorra.exe" "$work/container.exe"
kernel="$fixtures/kernel_handover.dll"

# Everything on drive C and in the working directory but the extraction
# directory $dir: paths, and for files size and modification time.
listing() {
  local skip="./${dir#"$drive_c"/}"
  (cd "$drive_c" && find . -path "$skip" -prune -o -type f -printf '%p %s %T@\n' -o -printf '%p\n') | sort
  (cd "$cwd" && find . -printf '%p\n') | sort
}
remember_outside() { listing >"$work/before.txt"; }
expect_nothing_outside() {
  listing >"$work/after.txt"
  diff "$work/before.txt" "$work/after.txt" >"$work/outside.diff" ||
    fail "written outside the extraction directory: $(cat "$work/outside.diff")"
  echo "ok: nothing written outside $(basename "$dir")"
}

# Runs the executable, which must hand over to the fixture kernel in $dir.
expect_handover() {
  local rc=0
  (cd "$cwd" && timeout 180 wine "$1" >/dev/null 2>&1) || rc=$?
  [ "$rc" = 0 ] || fail "$1 exited with $rc"
  [ -f "$dir/handover.txt" ] || fail "no hand-over to the kernel in $dir"
  echo "ok: handed over"
}

# The directory's entries, one line.
entries() { (cd "$1" && ls -A | sort | tr '\n' ' '); }

echo plain >"$work/plain.txt"
echo hostile >"$work/hostile.txt"
case "$case_name" in
  names)
    # Names that lead out of the folder or name no plain file are passed
    # over; the plain ones are written and the kernel is loaded.
    dir="$temp/kv_hostile_names"
    rm -rf "$dir"
    records=()
    for name in '..\kv_escape_up.txt' '../kv_escape_slash.txt' 'sub/kv_escape_sub.txt' \
                'sub\kv_escape_sub.txt' 'C:kv_escape_drive.txt' 'C:\kv_escape_root.txt' \
                'plain.txt:stream' 'NUL' 'nul.txt' 'CON' 'com1.log' '..' '.' 'kv_escape_dot.'; do
      records+=("$name=$work/hostile.txt")
    done
    "$craft" write --dir kv_hostile_names "$work/container.exe" "$app" \
      "krnln.fnr=$kernel" "plain.txt=$work/plain.txt" "${records[@]}"
    remember_outside
    expect_handover "$app"
    [ "$(entries "$dir")" = "handover.txt krnln.fnr plain.txt " ] ||
      fail "the extraction directory holds: $(entries "$dir")"
    cmp "$dir/plain.txt" "$work/plain.txt" || fail "plain.txt differs"
    expect_nothing_outside
    ;;
  forbidden)
    # Characters that no Windows file name holds: the record is skipped like
    # any other name that is not plain, and the program goes on.
    for char in '*' '?' '<' '>' '|' '"'; do
      dir="$temp/kv_hostile_forbidden"
      rm -rf "$dir"
      "$craft" write --dir kv_hostile_forbidden "$work/container.exe" "$app" \
        "krnln.fnr=$kernel" "a${char}b.txt=$work/hostile.txt"
      remember_outside
      expect_handover "$app"
      [ "$(entries "$dir")" = "handover.txt krnln.fnr " ] || fail "with '$char': the directory holds $(entries "$dir")"
      expect_nothing_outside
    done
    ;;
  hard_link)
    # A hard link in the folder to a file outside: the record replaces the
    # link; the file outside keeps its bytes.
    dir="$temp/kv_hostile_hard_link"
    rm -rf "$dir" "$drive_c/kv_outside.txt"
    mkdir -p "$dir"
    echo "outside, never written" >"$drive_c/kv_outside.txt"
    ln "$drive_c/kv_outside.txt" "$dir/plain.txt"
    "$craft" write --dir kv_hostile_hard_link "$work/container.exe" "$app" \
      "krnln.fnr=$kernel" "plain.txt=$work/plain.txt"
    remember_outside
    expect_handover "$app"
    cmp "$dir/plain.txt" "$work/plain.txt" || fail "plain.txt differs"
    [ "$(cat "$drive_c/kv_outside.txt")" = "outside, never written" ] || fail "the linked file was written"
    expect_nothing_outside
    rm -f "$drive_c/kv_outside.txt"
    ;;
  damaged)
    # Damaged and lying payloads, each refused with its message before a
    # file is written. CASE STATED_SIZE STREAM TRAILER_LENGTH MESSAGE
    dir="$temp/kv_hostile_damaged"
    head -c $((8 << 20)) /dev/zero >"$work/zeros.bin"
    size="$(stat -c %s "$dist/Kivorra.exe")"
    while IFS='|' read -r -u 3 what stated stream length message; do
      rm -rf "$dir"
      opts=(--dir kv_hostile_damaged)
      [ -z "$stated" ] || opts+=(--size "$stated")
      [ -z "$stream" ] || opts+=(--stream "$work/$stream")
      [ -z "$length" ] || opts+=(--length "$length")
      "$craft" write "${opts[@]}" "$work/container.exe" "$app" "krnln.fnr=$kernel"
      remember_outside
      expect_error_box "$app" "$message"
      [ ! -e "$dir" ] || [ -z "$(entries "$dir")" ] || fail "$what: the directory holds $(entries "$dir")"
      expect_nothing_outside
      echo "ok: $what"
    done 3<<TABLE
stated size of 2 GiB|0x80000000|||Invalid data in the file!
stated size beyond what the stream can give|0x7FFFFFFF|||Invalid data in the file!
a bomb: 8 MiB of zeros stated as 64 KiB|0x10000|zeros.bin||Failed to decompress data!
payload length pointing before the start of the file|||$((size + 0x100000))|Invalid data in the file!
payload length of the whole file|||$size|Invalid data in the file!
TABLE
    # The delivered file with its end cut off: the trailer is gone.
    dir="$temp/E_N60005"
    head -c $((size - 4096)) "$dist/Kivorra.exe" >"$app"
    remember_outside
    expect_error_box "$app" "Invalid data in the file!"
    expect_nothing_outside
    echo "ok: truncated file"
    ;;
  planted_held)
    # A kernel file that differs from ours, planted in E_N60005 and held
    # open by another program: it cannot be replaced, and the launcher
    # refuses it instead of loading it (the planted one would hand over).
    dir="$temp/E_N60005"
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$kernel" "$dir/krnln.fnr"
    wine "$fixtures/file_holder.exe" "$(winepath -w "$dir/krnln.fnr" 2>/dev/null)" >"$work/holder.txt" 2>/dev/null &
    started+=("$!")
    for i in $(seq 1 300); do grep -q held "$work/holder.txt" 2>/dev/null && break; sleep 0.2; done
    grep -q held "$work/holder.txt" || fail "the holder did not open the planted file: $(cat "$work/holder.txt")"
    cp "$dist/Kivorra.exe" "$app"
    remember_outside
    expect_error_box "$app" "Failed to load kernel library!"
    cmp "$dir/krnln.fnr" "$kernel" || fail "the held file was changed"
    [ ! -e "$dir/handover.txt" ] || fail "the planted kernel was loaded"
    expect_nothing_outside
    ;;
  running_copy)
    # Our own kernel file, loaded by a running copy: a second copy cannot
    # replace it, finds it identical and loads it; both reach the editor.
    dir="$temp/E_N60005"
    cp "$dist/Kivorra.exe" "$work/kv_copy_a.exe"
    cp "$dist/Kivorra.exe" "$work/kv_copy_b.exe"
    remember_outside
    pids=()
    for copy in kv_copy_a kv_copy_b; do
      (cd "$cwd" && exec wine "$work/$copy.exe" >/dev/null 2>&1) &
      pids+=("$!")
      started+=("$!")
      out="$work/$copy.json"
      timeout 240 wine "$fixtures/window_probe.exe" --wait 200 --out "$(winepath -w "$out" 2>/dev/null)" \
        "$copy.exe" >/dev/null 2>&1 || true
      [ -s "$out" ] || fail "the probe wrote no listing for $copy"
      if jq -e '.error' "$out" >/dev/null; then fail "$copy: $(jq -r .error "$out")"; fi
      jq -e '.windows[0].text | test("数据生成器")' "$out" >/dev/null ||
        fail "$copy shows no editor window: $(jq -c '[.windows[].text]' "$out")"
      echo "ok: $copy reached its editor window"
    done
    for copy in kv_copy_a kv_copy_b; do
      timeout 120 wine "$fixtures/window_probe.exe" --wait 10 --close "$copy.exe" >/dev/null 2>&1 || true
    done
    for pid in "${pids[@]}"; do
      rc=0
      for i in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
      kill -0 "$pid" 2>/dev/null && fail "a copy still runs after its editor window closed"
      wait "$pid" || rc=$?
      [ "$rc" = 0 ] || fail "a copy ended with exit code $rc"
    done
    echo "ok: both copies ended with exit code 0"
    expect_nothing_outside
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
