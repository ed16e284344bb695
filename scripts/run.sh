#!/usr/bin/env bash
# Builds everything and runs the tool under Wine. Until the runtime exists,
# "the tool" is dist/launcher.exe with a payload that holds the test kernel
# library of the Windows build: it unpacks it into E_N60005 under the
# prefix's temporary folder, loads it and hands it the program image.
# Stops the display server it started itself.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
dist="${KV_DIST_DIR:-$root/dist}"
export KV_BUILD_DIR="$build" KV_DIST_DIR="$dist"

eval "$("$root/scripts/setup.sh" --wine "$build")"
cleanup() {
  if [ -n "${KV_STARTED_XVFB:-}" ]; then kill "$KV_STARTED_XVFB" 2>/dev/null || true; fi
}
trap cleanup EXIT

"$root/scripts/build.sh"

app="$build/run/kivorra.exe"
mkdir -p "$build/run"
cp "$build/win/fixtures/kernel_handover.dll" "$build/run/krnln.fne"
"$dist/kvtool" payload append -o "$app" "$dist/launcher.exe" "$build/run/krnln.fne"
"$dist/kvtool" payload list "$app"

win_temp="$(sed -n 's/^"TEMP"="\(.*\)"\r\?$/\1/p' "$WINEPREFIX/user.reg" | head -n1)"
win_temp="${win_temp//\\\\//}"
handover="$WINEPREFIX/drive_c/${win_temp#[Cc]:/}/E_N60005/handover.txt"
rm -f "$handover"

echo "running $app under Wine"
rc=0
wine "$app" || rc=$?
echo "exit code $rc"
if [ -f "$handover" ]; then
  echo "the kernel library's runtime entry recorded: $(tr -d '\r' <"$handover")"
fi
exit "$rc"
