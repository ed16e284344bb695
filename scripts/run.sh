#!/usr/bin/env bash
# Builds what is missing and runs the tool, dist/Kivorra.exe, under Wine.
#  - With DISPLAY set: starts it on that display and returns when it ends.
#  - Without: starts a private display (Xvfb), drives one generation with
#    sample values as a user would (scripts/drive-generation.sh), saves
#    out/editor.png and out/display.png, prints their paths and stops
#    everything it started.
# On Windows the executable is simply started.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
dist="${KV_DIST_DIR:-$root/dist}"
out="${KV_OUT_DIR:-$root/out}"
export KV_BUILD_DIR="$build" KV_DIST_DIR="$dist"
exe="$dist/Kivorra.exe"

case "$(uname -s)" in
  MINGW* | MSYS* | CYGWIN*)
    exec "$exe"
    ;;
esac

eval "$("$root/scripts/setup.sh" --wine "$build")"
# setup starts a private display only when there is no usable one.
private_display="${KV_STARTED_XVFB:-}"
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  # The prefix is the project's own (build/wineprefix): its server and the
  # programs in it belong to this run.
  if [ -n "$private_display" ]; then
    wineserver -k 2>/dev/null || true
    kill "$private_display" 2>/dev/null || true
  fi
}
trap cleanup EXIT

start=$SECONDS
printf 'run: building ... ' >&2
if ! "$root/scripts/build.sh" >"$build/build.log" 2>&1; then
  echo "FAILED; the end of $build/build.log:" >&2
  tail -n 30 "$build/build.log" | sed 's/^/  | /' >&2
  exit 1
fi
echo "done in $((SECONDS - start)) s (log: $build/build.log)" >&2

if [ ! -e "$exe" ]; then
  missing=""
  for f in krnln.fnr iext.fne program-image.bin; do
    [ -e "$dist/$f" ] || missing+=" $f"
  done
  echo "run: $exe is not built: the build has not made${missing} (the runtime libraries and the program image)" >&2
  exit 1
fi

if [ -z "$private_display" ]; then
  echo "run: starting $exe on $DISPLAY" >&2
  wine "$exe"
  exit 0
fi

echo "run: starting $exe on a private display ($DISPLAY)" >&2
wine "$exe" >"$build/run-wine.log" 2>&1 &
app_pid=$!
"$root/scripts/drive-generation.sh" "$dist/kvtool" "$dist/form-section.bin" "$out" \
  "$build/win/fixtures/gui_driver.exe"
