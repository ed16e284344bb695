#!/usr/bin/env bash
# The delivered executable checked with a PE reader of its own.
#   container_test.sh standin      SOURCE_DIR DIST_DIR WIN_BUILD_DIR SAMPLE_IMAGE_WRITER
#   container_test.sh delivered    SOURCE_DIR DIST_DIR
#   container_test.sh reproducible SOURCE_DIR DIST_DIR
# standin: kvtool exe build with the sample program image and the fixture
# libraries, twice (same bytes), then every check. delivered: the
# dist/Kivorra.exe of the build, with the real image and libraries; skipped
# (77) while the build has none of them. reproducible: the container linked
# again in a fresh build tree gives the same bytes as dist/launcher.exe.
set -euo pipefail
mode="$1" src="$2" dist="$3"
kvtool="$dist/kvtool"
python=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

check() { "$python" "$src/tests/container/check_exe.py" "$kvtool" "$src/assets/app.ico" "$@"; }

case "$mode" in
  standin)
    win="$4" writer="$5"
    "$writer" "$work/program-image.bin"
    cp "$win/fixtures/kernel_handover.dll" "$work/krnln.fnr"
    cp "$win/fixtures/kernel_no_export.dll" "$work/iext.fne"
    for n in 1 2; do
      "$kvtool" exe build --image "$work/program-image.bin" -o "$work/Kivorra$n.exe" \
        "$dist/launcher.exe" "$work/krnln.fnr" "$work/iext.fne"
    done
    cmp "$work/Kivorra1.exe" "$work/Kivorra2.exe" || { echo "FAIL: two builds differ"; exit 1; }
    check "$work/Kivorra1.exe" "$work/program-image.bin" "$work/krnln.fnr" "$work/iext.fne"
    ;;
  delivered)
    missing=()
    for f in krnln.fnr iext.fne program-image.bin; do
      [ -e "$dist/$f" ] || missing+=("$f")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
      echo "skipped: the build has not made ${missing[*]} yet, so there is no dist/Kivorra.exe"
      exit 77
    fi
    [ -e "$dist/Kivorra.exe" ] || { echo "FAIL: the inputs exist but dist/Kivorra.exe does not"; exit 1; }
    check "$dist/Kivorra.exe" "$dist/program-image.bin" "$dist/krnln.fnr" "$dist/iext.fne"
    ;;
  reproducible)
    cmake -S "$src" -B "$work/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" -DKV_DIST_DIR="$work/dist" >/dev/null
    cmake --build "$work/win" --target launcher >/dev/null
    cmp "$work/dist/launcher.exe" "$dist/launcher.exe" ||
      { echo "FAIL: the container linked in $work/win differs from $dist/launcher.exe"; exit 1; }
    echo "ok: the container linked again in another tree has the same $(stat -c %s "$dist/launcher.exe") bytes"
    ;;
  *)
    echo "unknown mode $mode"; exit 2 ;;
esac
