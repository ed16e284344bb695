# Sourced by the Wine test scripts, with the files the script needs:
#   source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" FILE...
# Skips the test (exit 77) when no Wine prefix or display is given, fails
# when a needed file is missing, and gives the script a work folder $work,
# a list $started of the processes it started, fail and temp_dir. At exit
# every process of the prefix that the test started (also those that Wine
# started for it: a program started through `wine explorer`, a program's
# own children) is stopped and waited for before the work folder goes
# (KV_TEST_KEEP=1 keeps it). The cleanup never changes the test's result.
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "skipped: WINEPREFIX and DISPLAY are not set (scripts/test.sh sets them)"
  exit 77
fi
for needed in "$@"; do
  [ -e "$needed" ] || { echo "missing $needed"; exit 1; }
done

fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/gui-driver.sh"

work="$(mktemp -d)"
# Every process this test starts carries its work folder in KV_WINE_TEST
# (Wine hands its environment on to the processes a program starts, those
# started through `wine explorer` included), so that the cleanup finds this
# test's processes and no other's: Wine tests run side by side.
export KV_WINE_TEST="$work"

# This test's Wine processes in this prefix, by Unix process id, except the
# wineserver and the services that the prefix keeps for every program.
# (The test's own shells carry the marker too; they are not Wine's.)
own_processes() {
  local f d args
  for f in $(grep -lxzF "KV_WINE_TEST=$work" /proc/[0-9]*/environ 2>/dev/null); do
    d="${f%/environ}"
    grep -qxzF "WINEPREFIX=$WINEPREFIX" "$f" 2>/dev/null || continue
    args="$({ tr '\0' ' ' <"$d/cmdline"; } 2>/dev/null)" || continue
    # A 64-bit program (a probe, the driver) shows as its own Unix path.
    case "$args" in
      *qemu-i386* | /usr/lib/wine/* | /usr/bin/wine* | wine* | [A-Za-z]:\\*) ;;
      *)
        local first="${args%% *}"
        case "${first,,}" in *.exe) ;; *) continue ;; esac
        ;;
    esac
    case "$args" in
      *wineserver* | *'\services.exe'* | *'\winedevice.exe'* | *'\plugplay.exe'* | \
        *'\svchost.exe'* | *'\rpcss.exe'* | *'\explorer.exe /desktop ') continue ;;
    esac
    echo "${d#/proc/}"
  done | sort
}

# The processes given by id (one line or several), one line each with their
# state and command line: what a failure or the cleanup says is still running.
describe_processes() {
  local ids
  # shellcheck disable=SC2086
  ids="$(echo $1 | tr ' ' ,)"
  [ -z "$ids" ] || ps -o pid=,stat=,args= -p "$ids"
}

# Ends every process the test started and waits until each is gone: the
# driver first (its input closed), then whatever is left, killed.
stop_started() {
  local left i
  stop_driver
  for ((i = 0; i < 100; i++)); do
    left="$(own_processes)"
    if [ -z "$left" ]; then
      # Reaps the shell's own background jobs, quietly.
      wait "${started[@]}" 2>/dev/null
      return 0
    fi
    # shellcheck disable=SC2086
    kill -KILL $left 2>/dev/null
    sleep 0.1
  done
  echo "cleanup: processes still running: $(describe_processes "$left")" >&2
}

started=()
cleanup() {
  set +e
  stop_started
  if [ -n "${KV_TEST_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
  return 0
}
trap cleanup EXIT

# The prefix's temporary folder, as the prefix's registry names it.
temp_dir() {
  local win
  win="$(sed -n 's/^"TEMP"="\(.*\)"\r\?$/\1/p' "$WINEPREFIX/user.reg" | head -n1)"
  [ -n "$win" ] || fail "no TEMP in $WINEPREFIX/user.reg"
  win="${win//\\\\//}"
  echo "$WINEPREFIX/drive_c/${win#[Cc]:/}"
}

# Waits until the process PID of this shell has ended (within SECONDS,
# default 60) and gives its exit code in $exit_code.
wait_exit() {
  local pid="$1" seconds="${2:-60}" i
  exit_code=""
  for ((i = 0; i < seconds * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && return 1
  exit_code=0
  wait "$pid" || exit_code=$?
}

# What the process PID is doing, for a failure's message: the state and
# kernel wait of each of its threads (under the emulator, the guest's
# threads are the process's own).
process_state() {
  local task state
  for task in /proc/"$1"/task/*; do
    # The state follows the name in parentheses, which may hold spaces.
    state="$(sed 's/.*) \([A-Za-z]\).*/\1/' "$task/stat" 2>/dev/null)" || continue
    printf '%s:%s ' "$state" "$(cat "$task/wchan" 2>/dev/null)"
  done
}

# Runs the case named $1: the calling script's function case_$1 (the
# script's table of cases, which tests/wine/CMakeLists.txt registers).
run_case() {
  declare -F "case_$1" >/dev/null ||
    fail "no case '$1'; the cases: $(declare -F | sed -n 's/^declare -f case_//p' | tr '\n' ' ')"
  "case_$1"
}

# Waits up to 150 s for the next message box of the program whose image is
# named $1, presses its OK (msgbox_probe) and prints its "title=" and
# "text=" lines; prints nothing when no box came.
message_box() {
  timeout 180 "$KV_WINE64" "$fixtures/msgbox_probe.exe" 150 "$1" 2>/dev/null | tr -d '\r' || true
}

# What kvtool ($1) reads of the executable $2 as the launcher reads it:
# $image_base; the program image's section, $image_section_rva and
# $image_section_size (its size in memory); $payload_directory, the folder
# name the payload gives. Each is empty where the file lacks that part.
read_exe() {
  local lines key a b
  lines="$("$1" exe inspect --lines "$2")" || fail "kvtool cannot read $2"
  image_base="" image_section_rva="" image_section_size="" payload_directory=""
  while IFS=$'\t' read -r key a b; do
    case "$key" in
      "image base") image_base="$a" ;;
      "image section") image_section_rva="$a" image_section_size="$b" ;;
      "payload directory") payload_directory="$a" ;;
    esac
  done <<<"$lines"
}

# Lists into the JSON file $1 the windows of the program named by the last
# argument, as window_probe.exe sees them within $2 seconds (further probe
# options before the name); fails when the probe wrote no listing or one
# that says why it could not list them.
probe_windows() {
  local out="$1" seconds="$2" error
  shift 2
  rm -f "$out"
  timeout $((seconds + 60)) "$KV_WINE64" "$fixtures/window_probe.exe" --wait "$seconds" \
    --out "$(winpath "$out")" "$@" >/dev/null 2>&1 || true
  [ -s "$out" ] || fail "the probe wrote no listing for ${*: -1}"
  error="$(jq -r '.error' "$out")"
  [ "$error" = null ] || fail "${*: -1}: $error"
}

# Asks the $2 windows of the program named $1 to close once window_probe.exe
# sees them, within $3 seconds (default 60); fails when they were not there.
close_windows() {
  local seconds="${3:-60}"
  timeout $((seconds + 60)) "$KV_WINE64" "$fixtures/window_probe.exe" --wait "$seconds" --count "$2" \
    --close "$1" >/dev/null 2>&1
}

# Waits up to $3 seconds (default 60) for a line matching the pattern $1
# in the file $2 (a trace the program writes, a fixture's report).
wait_line() {
  local pattern="$1" file="$2" seconds="${3:-60}" i
  for ((i = 0; i < seconds * 10; i++)); do
    grep -q "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  grep -q "$pattern" "$file" 2>/dev/null
}

# Starts the launcher EXE (in the folder $run_dir when set) and expects one
# message box titled "Error" holding TEXT (read by $fixtures/msgbox_probe.exe),
# then the exit code 0.
expect_error_box() {
  local exe="$1" expected="$2" pid out
  (cd "${run_dir:-.}" && exec wine "$exe" >/dev/null 2>&1) &
  pid=$!
  started+=("$pid")
  out="$(message_box "$(basename "$exe")")"
  wait_exit "$pid" 60 || fail "the launcher is still running after its message box"
  [ "$out" = "title=Error"$'\n'"text=$expected" ] || fail "message box: expected '$expected', got: $out"
  [ "$exit_code" = 0 ] || fail "exit code $exit_code after the message box"
  echo "ok: refused with '$expected'"
}

# The program image through the image_runner fixture, as the launcher hands
# it over. prepare_image_runner NAME sets it up: the runner as $work/NAME
# ($runner, so that the probes find this run's windows only), the libraries
# in a folder of their own ($libs), $work/image.bin a copy of the delivered
# image (a case may write another there) with its trace in $trace, and the
# memory the runner gives it, as large as the delivered file's image section.
prepare_image_runner() {
  runner="$work/$1"
  cp "$fixtures/image_runner.exe" "$runner"
  libs="$work/libs"
  mkdir -p "$libs"
  cp "$dist/krnln.fnr" "$dist/iext.fne" "$libs/"
  cp "$dist/program-image.bin" "$work/image.bin"
  trace="$work/trace.txt"
  read_exe "$dist/kvtool" "$dist/Kivorra.exe"
  [ -n "$image_section_size" ] || fail "Kivorra.exe has no image section"
  unit_geometry "$dist/form-section.bin" "$dist/kvtool"
}
# Starts the image and gives its process id in $pid (its errors in wine.log).
start_image() {
  KV_RUNTIME_TRACE="$(winpath "$trace")" wine "$runner" "$libs/krnln.fnr" "$work/image.bin" \
    "$image_section_size" >/dev/null 2>"$work/wine.log" &
  pid=$!
  started+=("$pid")
}
# The hostile image named $1 (write_hostile_image, $hostile) in
# $work/image.bin; an appended routine's code offset lands in routine.txt.
hostile_image() {
  "$hostile" "$1" "$dist/program-image.bin" "$work/image.bin" >"$work/routine.txt" || fail "no hostile image $1"
}
# Reads the next message box of the image (msgbox_probe presses its OK).
next_box() { message_box "$(basename "$runner")"; }
# Expects the image's process $pid to have ended, or to end within 60 s,
# with exit code $1.
expect_exit() {
  wait_exit "$pid" 60 || fail "the program still runs"
  [ "$exit_code" = "$1" ] || fail "exit code $exit_code instead of $1"
}
# Runs driver STEPS on the image's editor window, found by its caption.
on_editor() {
  timeout 180 "$KV_WINE64" "$fixtures/gui_driver.exe" --wait 90 "$(basename "$runner")" "window $(caption 0)" "$@" \
    >"$work/driver.txt" 2>/dev/null
}

# Expects the process PID of this shell to end within 60 s with exit code 0.
expect_exit_0() {
  wait_exit "$1" 60 || fail "the program still runs after its editor window closed"
  [ "$exit_code" = 0 ] || fail "exit code $exit_code"
}

# Checks the runtime's trace TRACE: exactly WANTED closings of the display
# window, each leaving no block handed to compiled code alive.
expect_clean_closings() {
  local trace="$1" wanted="$2" all clean
  all="$(grep -c '^closed 0x52010003 ' "$trace" || true)"
  clean="$(grep -c '^closed 0x52010003 live_blocks 0$' "$trace" || true)"
  [ "$all" = "$wanted" ] && [ "$clean" = "$all" ] ||
    fail "expected $wanted closings, each with no live block; the trace has: $(grep closed "$trace" | sort | uniq -c)"
}

# The delivered program's GUI through the driver. The scripts that use it
# set $dist (the dist folder) and $fixtures, and call start_program.

# Starts a copy of dist/Kivorra.exe named NAME (so that the driver and the
# probes find this run's windows only) with its trace in $work/trace.txt,
# and a driver for it. Sets $exe, $trace and $app_pid. Extra environment
# for the program comes as NAME=VALUE arguments after NAME.
start_program() {
  local name="$1"
  shift
  exe="$work/$name"
  cp "$dist/Kivorra.exe" "$exe"
  trace="$work/trace.txt"
  unit_geometry "$dist/form-section.bin" "$dist/kvtool"
  editor_title="$(caption 0)"
  display_title="$(caption 1)"
  env KV_RUNTIME_TRACE="$(winpath "$trace")" "$@" wine "$exe" >"$work/wine.log" 2>&1 &
  app_pid=$!
  started+=("$app_pid")
  start_driver "$fixtures/gui_driver.exe" "$name"
  drive window "$editor_title" >/dev/null
}

# One generation: 生成 clicked, Enter on the hint, the display window shown
# and painted. The display window is the driver's current window after it.
open_display() {
  drive window "$editor_title" >/dev/null
  drive click $(at 按钮1)
  drive hint >/dev/null
  drive window "$display_title" >/dev/null
  drive paint
}
# ESC on the display window; returns when the window is gone.
close_display() {
  drive window "$display_title" >/dev/null
  drive escape
}
# Closes the editor as alt+F4 does and expects the program to end with
# exit code 0.
close_editor_expect_exit_0() {
  drive window "$editor_title" >/dev/null
  drive close
  expect_exit_0 "$app_pid"
}
