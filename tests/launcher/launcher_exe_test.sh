#!/usr/bin/env bash
# Checks the delivered launcher.exe: PE32 for i386, Windows GUI subsystem,
# and imports from KERNEL32.dll and USER32.dll only.
set -euo pipefail
exe="$1"
[ -f "$exe" ] || { echo "missing $exe (the Windows build makes it)"; exit 1; }
headers="$(i686-w64-mingw32-objdump -p "$exe")"
fail=0
grep -q 'file format pei-i386' <<<"$headers" || { echo "not a PE file for i386"; fail=1; }
grep -qE '^Magic[[:space:]]+010b' <<<"$headers" || { echo "not PE32 (optional header magic)"; fail=1; }
grep -qE '^Subsystem[[:space:]]+00000002' <<<"$headers" || { echo "subsystem is not Windows GUI"; fail=1; }
dlls="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | sort -u | tr '\n' ' ')"
if [ "$dlls" != "KERNEL32.dll USER32.dll " ]; then
  echo "imports from: $dlls(expected KERNEL32.dll USER32.dll only)"
  fail=1
fi
exit "$fail"
