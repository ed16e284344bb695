# Sourced by the scripts and tests that drive the program's windows: one
# gui_driver.exe (tests/wine/fixtures) for the whole run, inside Wine, that
# acts on the program's controls through their handles and waits for each
# effect. The sourcing script defines fail.
#
#   start_driver DRIVER_EXE PROGRAM_IMAGE_NAME
#   drive STEP...     runs one step; prints its result; fails on an error
#   stop_driver       closes the driver's input and waits for it to end
#   unit_geometry FORM_SECTION KVTOOL   reads the units' lines once
#   at NAME [FORM]    "X Y" of a unit, by name or identifier (form 0 the
#                     editor, 1 the display)
#   unit_size NAME [FORM]  "WIDTH HEIGHT" of a unit
#   caption FORM      the window unit's caption (the window's title)
#   winpath PATH      the Windows path of a Unix path
#   "$KV_WINE64" EXE  starts a 64-bit program (the driver, a probe)

# The driver, the probes and Wine's own tools that the scripts call are
# 64-bit programs, started by Wine's 64-bit loader directly: the `wine`
# command first starts its 32-bit loader, which on a host whose kernel runs
# no 32-bit code goes through the i386 emulator, at a second of processor
# time per start.
if [ -z "${KV_WINE64:-}" ]; then
  if command -v wine64 >/dev/null 2>&1; then
    KV_WINE64="$(command -v wine64)"
  elif [ -x /usr/lib/wine/wine64 ]; then
    KV_WINE64=/usr/lib/wine/wine64
  else
    KV_WINE64=wine
  fi
fi
export KV_WINE64
# The Windows path of a Unix path, as the programs inside Wine see it.
# Says so on standard error when Wine gives none (the caller's command
# substitution would pass an empty argument on).
winpath() {
  local path errors
  errors="$(mktemp)"
  path="$("$KV_WINE64" winepath.exe -w "$1" 2>"$errors" | tr -d '\r')"
  [ -n "$path" ] || echo "winpath: no Windows path for $1: $(head -c 500 "$errors")" >&2
  rm -f "$errors"
  echo "$path"
}

driver_pid=""
drive_context=""  # what the steps are doing, for the failure message

start_driver() {
  coproc KV_DRIVER { exec "$KV_WINE64" "$1" --wait "${KV_DRIVER_WAIT:-90}" "$2" 2>/dev/null; }
  driver_pid=$KV_DRIVER_PID
  exec {driver_in}>&"${KV_DRIVER[1]}" {driver_out}<&"${KV_DRIVER[0]}"
  # Only the copies stay open, so that closing them ends the driver.
  local coproc_in="${KV_DRIVER[1]}" coproc_out="${KV_DRIVER[0]}"
  exec {coproc_in}>&- {coproc_out}<&-
}

# The answer's result goes to stdout; an error ends the script (also from
# inside $(...), where set -e then ends the caller).
drive() {
  local reply
  [ -n "$driver_pid" ] || fail "no driver started"
  printf '%s\n' "$*" >&"$driver_in"
  IFS= read -r -t 300 reply <&"$driver_out" || fail "the driver gave no answer to '$*'"
  reply="${reply%$'\r'}"
  case "$reply" in
    ok) ;;
    "ok "*) printf '%s\n' "${reply#ok }" ;;
    *)
      echo "FAIL: ${drive_context:+$drive_context: }driver step '$*': $reply" >&2
      fail "${drive_context:+$drive_context: }driver step '$*': $reply"
      ;;
  esac
}

stop_driver() {
  [ -n "$driver_pid" ] || return 0
  exec {driver_in}>&- {driver_out}<&-
  wait "$driver_pid" 2>/dev/null || true
  driver_pid=""
  drive_context=""
}

# kvtool's unit lines (form, index, identifier, name, kind, left, top,
# width, height, caption), kept as they are.
unit_geometry() {
  kv_units="$("$2" forms units --lines "$1")"
}
# The rectangle of unit NAME (or IDENTIFIER) of FORM, in kv_unit.
unit_line() {
  local form index id name kind left top width height caption
  while IFS=$'\t' read -r form index id name kind left top width height caption; do
    if [ "$form" = "$2" ] && { [ "$name" = "$1" ] || [ "$id" = "$1" ]; }; then
      kv_unit=("$left" "$top" "$width" "$height")
      return 0
    fi
  done <<<"$kv_units"
  fail "no unit $1 in form $2"
}
at() {
  unit_line "$1" "${2:-0}"
  echo "${kv_unit[0]} ${kv_unit[1]}"
}
unit_size() {
  unit_line "$1" "${2:-0}"
  echo "${kv_unit[2]} ${kv_unit[3]}"
}
caption() {
  local form index id name kind left top width height caption
  while IFS=$'\t' read -r form index id name kind left top width height caption; do
    if [ "$form" = "$1" ] && [ "$kind" = window ]; then
      [ "$caption" = - ] || echo "$caption"
      return 0
    fi
  done <<<"$kv_units"
}

# Saves the driver's current window as it shows on the X screen, in PNG
# FILE: the window paints now, then the screen is read until two readings
# agree (Wine hands painted pixels to the X server a moment after the
# paint). A window whose pixels keep changing (a blinking caret) is saved
# as last read.
save_window() {
  local x y w h rect i
  drive paint
  rect="$(drive rect)"
  read -r x y w h <<<"$rect"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$1"
  for ((i = 0; i < 20; i++)); do
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$1.next.png"
    if [ "$(compare -metric AE "$1" "$1.next.png" null: 2>&1 || true)" = 0 ]; then break; fi
    mv -f "$1.next.png" "$1"
  done
  rm -f "$1.next.png"
}
