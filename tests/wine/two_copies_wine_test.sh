#!/usr/bin/env bash
# Two copies of dist/Kivorra.exe started at the same moment: both unpack
# into the same extraction folder (one of them finds the kernel library
# held by the other and loads the identical file) and both reach their
# editor window; closing each ends it with exit code 0.
#   two_copies_wine_test.sh DIST_DIR FIXTURE_DIR
set -euo pipefail
dist="$1" fixtures="$2"
source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" \
  "$dist/Kivorra.exe" "$dist/kvtool" "$dist/form-section.bin" "$fixtures/gui_driver.exe"

# One file started twice, under a name of its own for this run.
exe="$work/kv_two_copies.exe"
cp "$dist/Kivorra.exe" "$exe"
wine "$exe" >/dev/null 2>&1 &
started+=("$!")
wine "$exe" >/dev/null 2>&1 &
started+=("$!")

unit_geometry "$dist/form-section.bin" "$dist/kvtool"
start_driver "$fixtures/gui_driver.exe" kv_two_copies.exe
editors="$(drive windows 2 "$(caption 0)")"
echo "ok: both copies show their editor window"

for w in $editors; do
  drive use "$w"
  drive close
done
for p in "${started[@]}"; do expect_exit_0 "$p"; done
echo "ok: both ended with exit code 0"
