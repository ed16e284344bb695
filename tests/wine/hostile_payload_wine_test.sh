#!/usr/bin/env bash
# The delivered launcher (dist/Kivorra.exe) under Wine with payloads an
# attacker would make (tests/wine/craft_payload.py writes them on the
# launcher and program image of dist/Kivorra.exe) and with a hostile
# extraction folder. Where the folder cannot serve the start as it is, the
# start goes on from a new private folder beside it (named after it, with
# the process id, the time and a counter), and the next start removes it
# once nothing holds it. In every case nothing is written outside
# the extraction directory and its private folders: the prefix's drive C
# and the working directory are listed before and after (files with size
# and time).
#   hostile_payload_wine_test.sh CASE DIST_DIR FIXTURE_DIR
# Skips (exit 77) only when no Wine prefix or display is given. Stops the
# processes it started, by their ids.
set -euo pipefail
case_name="$1" dist="$2" fixtures="$3"
craft="$(dirname "${BASH_SOURCE[0]}")/craft_payload.py"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" \
  "$dist/Kivorra.exe" "$fixtures/msgbox_probe.exe" "$fixtures/window_probe.exe" \
  "$fixtures/file_holder.exe" "$fixtures/kernel_handover.dll" "$dist/kvtool" \
  "$fixtures/marker_library.dll" "$fixtures/library_swapper.exe" "$fixtures/env_start.exe"
export LC_ALL=C.UTF-8

temp="$(temp_dir)"
# The folder the delivered file extracts into, as its payload names it.
read_exe "$dist/kvtool" "$dist/Kivorra.exe"
delivered_dir="$payload_directory"
[ -n "$delivered_dir" ] || fail "Kivorra.exe names no extraction folder"
drive_c="$WINEPREFIX/drive_c"

# Programs run from an empty working directory of their own.
cwd="$work/cwd"
run_dir="$cwd"
mkdir -p "$cwd"
app="$work/kv_hostile_$case_name.exe"
"$craft" strip "$dist/Kivorra.exe" "$work/container.exe"
kernel="$fixtures/kernel_handover.dll"

# Everything on drive C and in the working directory but the extraction
# directory $dir and the private folders beside it: paths, and for files
# size and modification time.
listing() {
  local skip="./${dir#"$drive_c"/}"
  (cd "$drive_c" && find . \( -path "$skip" -o -path "$skip-*" \) -prune -o -type f -printf '%p %s %T@\n' \
    -o -printf '%p\n') | sort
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

# The private folders beside $dir, one line.
private_folders() { (cd "$(dirname "$dir")" && ls -d "$(basename "$dir")"-* 2>/dev/null | tr '\n' ' ') || true; }

# Starts $work/NAME (from the working directory), or the command given
# after NAME that starts the program of that name, and waits until its
# editor window is shown, asked of the window system from inside Wine; the
# process's id is left in $app_pid.
start_until_editor() {
  local name="$1" out="$work/$1.json"
  shift
  [ $# -gt 0 ] || set -- wine "$work/$name"
  (cd "$cwd" && exec "$@" >/dev/null 2>&1) &
  app_pid=$!
  started+=("$app_pid")
  probe_windows "$out" 200 "$name"
  [[ "$(jq -r '.windows[0].text' "$out")" == *数据生成器* ]] ||
    fail "$name shows no editor window: $(jq -r '.windows[].text' "$out" | tr '\n' '|')"
  echo "ok: $name reached its editor window"
}

# Closes the editor window of $work/NAME and expects the process PID to end
# with exit code 0.
close_expect_exit_0() {
  local name="$1" pid="$2"
  close_windows "$name" 1 10 || true
  wait_exit "$pid" 60 || fail "$name still runs after its editor window closed"
  [ "$exit_code" = 0 ] || fail "$name ended with exit code $exit_code"
  echo "ok: $name ended with exit code 0"
}

# The one private folder beside $dir, which must hold the delivered
# libraries; its path in $private.
expect_private_folder() {
  local folders
  folders="$(private_folders)"
  [ "$(wc -w <<<"$folders")" = 1 ] || fail "expected one private folder beside $(basename "$dir"), found: '$folders'"
  private="$(dirname "$dir")/${folders% }"
  [ -d "$private" ] || fail "$private is not a folder"
  cmp "$private/krnln.fnr" "$dist/krnln.fnr" || fail "the private folder's krnln.fnr differs"
  cmp "$private/iext.fne" "$dist/iext.fne" || fail "the private folder's iext.fne differs"
  echo "ok: the start went on from $(basename "$private")"
}
expect_no_private_folder() {
  [ -z "$(private_folders)" ] || fail "a private folder was made: $(private_folders)"
  echo "ok: no private folder"
}

# The delivered file's shared folder, $dir, blocked: a kernel file that
# differs from ours (a copy from another build, or a planted one), held open
# by another program; the delivered file ready to start as $app.
block_shared_folder() {
  dir="$temp/$delivered_dir"
  rm -rf "$dir" "$dir"-*
  mkdir -p "$dir"
  cp "$kernel" "$dir/krnln.fnr"
  "$KV_WINE64" "$fixtures/file_holder.exe" "$(winpath "$dir/krnln.fnr")" >"$work/holder.txt" 2>/dev/null &
  started+=("$!")
  wait_line held "$work/holder.txt" 60 || fail "the holder did not open the planted file: $(cat "$work/holder.txt")"
  cp "$dist/Kivorra.exe" "$app"
}

echo plain >"$work/plain.txt"
echo hostile >"$work/hostile.txt"
# The cases, each a function case_NAME (tests/wine/CMakeLists.txt registers
# wine_hostile_NAME for each).
case_names() {
  # Names that lead out of the folder or name no plain file are passed
  # over, an empty name first among them; the plain ones are written and
  # the kernel is loaded.
  dir="$temp/kv_hostile_names"
  rm -rf "$dir"
  records=()
  for name in '..\kv_escape_up.txt' '../kv_escape_slash.txt' 'sub/kv_escape_sub.txt' \
              'sub\kv_escape_sub.txt' 'C:kv_escape_drive.txt' 'C:\kv_escape_root.txt' \
              'plain.txt:stream' 'NUL' 'nul.txt' 'CON' 'com1.log' '..' '.' 'kv_escape_dot.'; do
    records+=("$name=$work/hostile.txt")
  done
  "$craft" write --dir kv_hostile_names "$work/container.exe" "$app" \
    "=$work/hostile.txt" "krnln.fnr=$kernel" "plain.txt=$work/plain.txt" "${records[@]}"
  remember_outside
  expect_handover "$app"
  [ "$(entries "$dir")" = "handover.txt krnln.fnr plain.txt " ] ||
    fail "the extraction directory holds: $(entries "$dir")"
  cmp "$dir/plain.txt" "$work/plain.txt" || fail "plain.txt differs"
  expect_nothing_outside
}
case_forbidden() {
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
}
case_hard_link() {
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
}
case_damaged() {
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
stated size the heap cannot give|0x7FFFFFFF|||Insufficient memory!
a bomb: 8 MiB of zeros stated as 64 KiB|0x10000|zeros.bin||Failed to decompress data!
payload length pointing before the start of the file|||$((size + 0x100000))|Invalid data in the file!
payload length of the whole file|||$size|Invalid data in the file!
TABLE
  # The delivered file with its end cut off: the trailer is gone.
  dir="$temp/$delivered_dir"
  head -c $((size - 4096)) "$dist/Kivorra.exe" >"$app"
  remember_outside
  expect_error_box "$app" "Invalid data in the file!"
  expect_nothing_outside
  echo "ok: truncated file"
}
case_planted_held() {
  # A kernel file that differs from ours (a copy from another build, or a
  # planted one), in the delivered file's extraction folder and held open
  # by another program: it cannot be replaced and is never loaded (it
  # would hand over and write handover.txt). The start goes on from a
  # private folder; the held file is left as it is.
  block_shared_folder
  remember_outside
  start_until_editor "$(basename "$app")"
  expect_private_folder
  cmp "$dir/krnln.fnr" "$kernel" || fail "the held file was changed"
  [ ! -e "$dir/handover.txt" ] && [ ! -e "$private/handover.txt" ] || fail "the planted kernel was loaded"
  close_expect_exit_0 "$(basename "$app")" "$app_pid"
  expect_nothing_outside
}
case_blocked_folder() {
  # Something else at the folder's name, or at the kernel's name inside
  # it: the start goes on from a private folder, and what was there stays.
  dir="$temp/$delivered_dir"
  cp "$dist/Kivorra.exe" "$app"
  for what in file_at_the_folder folder_at_the_kernel; do
    rm -rf "$dir" "$dir"-*
    case "$what" in
      file_at_the_folder) echo "a file, not a folder" >"$dir" ;;
      folder_at_the_kernel) mkdir -p "$dir/krnln.fnr" ;;
    esac
    remember_outside
    start_until_editor "$(basename "$app")"
    expect_private_folder
    case "$what" in
      file_at_the_folder) [ "$(cat "$dir")" = "a file, not a folder" ] || fail "the file at the folder's name changed" ;;
      folder_at_the_kernel) [ -d "$dir/krnln.fnr" ] || fail "the folder at the kernel's name is gone" ;;
    esac
    close_expect_exit_0 "$(basename "$app")" "$app_pid"
    expect_nothing_outside
    echo "ok: $what"
  done
}
case_data_folder() {
  # A folder at a data record's name: the record is skipped, only the
  # libraries are checked, and the start goes on from the shared folder.
  dir="$temp/kv_hostile_data_folder"
  rm -rf "$dir" "$dir"-*
  mkdir -p "$dir/readme.txt"
  "$craft" write --dir kv_hostile_data_folder "$work/container.exe" "$app" \
    "krnln.fnr=$dist/krnln.fnr" "iext.fne=$dist/iext.fne" "readme.txt=$work/plain.txt"
  remember_outside
  start_until_editor "$(basename "$app")"
  expect_no_private_folder
  cmp "$dir/krnln.fnr" "$dist/krnln.fnr" || fail "krnln.fnr differs"
  [ -d "$dir/readme.txt" ] || fail "the folder at the data record's name is gone"
  close_expect_exit_0 "$(basename "$app")" "$app_pid"
  expect_nothing_outside
}
case_broken_temp() {
  # A temporary folder that is full (a 200 KB file system: the kernel does
  # not fit) or read-only: no folder can serve, so the start is refused
  # with "Failed to load kernel library!" and exit code 0, and no file is
  # left at a library's name written in part, nor a temporary file or a
  # private folder. The process gets the folder through TMP and TEMP.
  small="$drive_c/kv_small_temp"
  mkdir -p "$small"
  mountpoint -q "$small" && umount "$small"
  cp "$dist/Kivorra.exe" "$app"
  for what in full read_only; do
    options="size=200k"
    [ "$what" = read_only ] && options="ro,$options"
    if ! mount -t tmpfs -o "$options" tmpfs "$small" 2>/dev/null; then
      echo "skipped: cannot mount a small file system here"
      exit 77
    fi
    trap 'cleanup; umount "$small" 2>/dev/null || true; rmdir "$small" 2>/dev/null || true' EXIT
    dir="$small/$delivered_dir"
    remember_outside
    (cd "$cwd" && exec "$KV_WINE64" cmd /c "set TMP=C:\\kv_small_temp&& set TEMP=C:\\kv_small_temp&& $(winpath "$app")" \
      >/dev/null 2>&1) &
    pid=$!
    started+=("$pid")
    out="$(message_box "$(basename "$app")")"
    [ "$out" = "title=Error"$'\n'"text=Failed to load kernel library!" ] || fail "$what: message box: $out"
    wait_exit "$pid" 60 || fail "$what: the launcher still runs after its message box"
    [ "$exit_code" = 0 ] || fail "$what: exit code $exit_code"
    # What is left: at most the libraries that fitted, each whole.
    while read -r -d '' f; do
      case "$(basename "$f")" in
        krnln.fnr | iext.fne) cmp "$f" "$dist/$(basename "$f")" || fail "$what: ${f#"$small"/} is not whole" ;;
        *) fail "$what: left behind: ${f#"$small"/}" ;;
      esac
    done < <(find "$small" -mindepth 1 -type f -print0)
    [ -z "$(private_folders)" ] || fail "$what: a private folder was left: $(private_folders)"
    echo "ok: $what: refused, left $(cd "$small" && find . -mindepth 1 | sort | tr '\n' ' ')"
    expect_nothing_outside
    umount "$small"
  done
}
case_running_copy() {
  # Our own kernel file, loaded by a running copy: a second copy cannot
  # replace it, finds it identical and loads it from the shared folder;
  # both reach the editor, and no private folder is made.
  dir="$temp/$delivered_dir"
  rm -rf "$dir" "$dir"-*
  cp "$dist/Kivorra.exe" "$work/kv_copy_a.exe"
  cp "$dist/Kivorra.exe" "$work/kv_copy_b.exe"
  remember_outside
  pids=()
  for copy in kv_copy_a kv_copy_b; do
    start_until_editor "$copy.exe"
    pids+=("$app_pid")
  done
  expect_no_private_folder
  close_expect_exit_0 kv_copy_a.exe "${pids[0]}"
  close_expect_exit_0 kv_copy_b.exe "${pids[1]}"
  expect_nothing_outside
}
case_chinese_folder() {
  # Code page 1252 (an English Windows): the executable in a folder named
  # in Chinese, as an archive or a browser leaves it. Its own path reaches
  # it whole.
  dir="$temp/$delivered_dir"
  rm -rf "$dir" "$dir"-*
  mkdir -p "$work/下载"
  name=kv_hostile_chinese_folder.exe
  cp "$dist/Kivorra.exe" "$work/下载/$name"
  start_until_editor "$name" wine "$work/下载/$name"
  expect_no_private_folder
  cmp "$dir/krnln.fnr" "$dist/krnln.fnr" || fail "krnln.fnr differs"
  close_expect_exit_0 "$name" "$app_pid"
}
case_chinese_temp() {
  # Code page 1252 and a temporary folder under a Chinese user name (TEMP
  # and TMP of the program's environment, as a user's settings give
  # them): the libraries are extracted there and loaded from there.
  user_temp='C:\users\张三\AppData\Local\Temp'
  mkdir -p "$drive_c/users/张三/AppData/Local/Temp"
  dir="$drive_c/users/张三/AppData/Local/Temp/$delivered_dir"
  rm -rf "$dir" "$dir"-*
  cp "$dist/Kivorra.exe" "$app"
  start_until_editor "$(basename "$app")" "$KV_WINE64" "$fixtures/env_start.exe" "TEMP=$user_temp" \
    "TMP=$user_temp" -- "$(winpath "$app")"
  expect_no_private_folder
  cmp "$dir/krnln.fnr" "$dist/krnln.fnr" || fail "krnln.fnr differs"
  cmp "$dir/iext.fne" "$dist/iext.fne" || fail "iext.fne differs"
  close_expect_exit_0 "$(basename "$app")" "$app_pid"
}
case_planted_beside() {
  # System libraries that are not KnownDLLs, planted beside the
  # executable, with Wine told to prefer such files as Windows does: none
  # is loaded (each would write "<its path>.loaded").
  dir="$temp/$delivered_dir"
  rm -rf "$dir" "$dir"-*
  mkdir -p "$work/downloads"
  name=kv_hostile_planted_beside.exe
  cp "$dist/Kivorra.exe" "$work/downloads/$name"
  planted=(uxtheme dwmapi windowscodecs)
  for lib in "${planted[@]}"; do cp "$fixtures/marker_library.dll" "$work/downloads/$lib.dll"; done
  start_until_editor "$name" env "WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-};$(IFS=,; echo "${planted[*]}")=n,b" \
    wine "$work/downloads/$name"
  close_expect_exit_0 "$name" "$app_pid"
  loaded="$(cd "$work/downloads" && ls ./*.loaded 2>/dev/null || true)"
  [ -z "$loaded" ] || fail "planted libraries ran: $loaded"
  echo "ok: none of ${planted[*]} beside the executable was loaded"
}
case_swap() {
  # Another program swaps iext.fne for its own library as soon as the
  # launcher has put it in place, between the launcher's check and the
  # runtime's load: the start goes on with the verified file, and the
  # swapped library never runs (it would write "<its path>.loaded"). The
  # verified file is held from its check on, so every attempt after it
  # fails; one that came before the check only makes the start go on from
  # a private folder.
  dir="$temp/$delivered_dir"
  rm -rf "$dir" "$dir"-*
  mkdir -p "$dir"
  cp "$fixtures/marker_library.dll" "$work/planted.fne"
  "$KV_WINE64" "$fixtures/library_swapper.exe" "$(winpath "$dir")" "$(winpath "$work/planted.fne")" 10 \
    >"$work/swapper.txt" 2>/dev/null &
  started+=("$!")
  wait_line waiting "$work/swapper.txt" 60 || fail "the swapper did not start: $(cat "$work/swapper.txt")"
  cp "$dist/Kivorra.exe" "$app"
  start_until_editor "$(basename "$app")"
  wait_line 'swapped\|refused\|cannot' "$work/swapper.txt" 60 || fail "the swapper did not finish"
  result="$(tail -n1 "$work/swapper.txt" | tr -d '\r')"
  echo "ok: the swapper: $result"
  [ -z "$(find "$(dirname "$dir")" -path "$dir*" -name '*.loaded')" ] || fail "the swapped library ran"
  case "$result" in
    refused*) cmp "$dir/iext.fne" "$dist/iext.fne" || fail "iext.fne is not the verified file" ;;
    swapped*) expect_private_folder ;;
    *) fail "the swapper: $result" ;;
  esac
  close_expect_exit_0 "$(basename "$app")" "$app_pid"
}
case_ten_starts() {
  # A shared folder that a different kernel, held open, blocks: ten starts
  # in a row, each from a private folder, leave at most two of them; a
  # folder that a running copy uses is never removed.
  block_shared_folder
  for n in $(seq 10); do
    start_until_editor "$(basename "$app")"
    close_expect_exit_0 "$(basename "$app")" "$app_pid"
    folders="$(private_folders)"
    [ "$(wc -w <<<"$folders")" -le 2 ] || fail "after start $n: $folders"
  done
  echo "ok: ten starts leave $(private_folders)"
  # The last start's folder goes with this start; this one's stays while
  # it runs.
  start_until_editor "$(basename "$app")"
  running_pid="$app_pid"
  running_dir="$(private_folders)"
  [ "$(wc -w <<<"$running_dir")" = 1 ] || fail "one start running, private folders: $running_dir"
  running_dir="$(dirname "$dir")/${running_dir% }"
  cp "$dist/Kivorra.exe" "$work/kv_second.exe"
  start_until_editor kv_second.exe
  cmp "$running_dir/krnln.fnr" "$dist/krnln.fnr" || fail "the running copy's krnln.fnr differs or is gone"
  cmp "$running_dir/iext.fne" "$dist/iext.fne" || fail "the running copy's iext.fne differs or is gone"
  echo "ok: the running copy's folder $(basename "$running_dir") stays"
  close_expect_exit_0 kv_second.exe "$app_pid"
  close_expect_exit_0 "$(basename "$app")" "$running_pid"
}

run_case "$case_name"
