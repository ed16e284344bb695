#!/usr/bin/env bash
# The delivered executable checked with a PE reader of its own.
#   container_test.sh standin      SOURCE_DIR DIST_DIR WIN_BUILD_DIR SAMPLE_IMAGE_WRITER
#   container_test.sh delivered    SOURCE_DIR DIST_DIR
#   container_test.sh reproducible SOURCE_DIR DIST_DIR
# standin: kvtool exe build with the sample program image and the fixture
# libraries, twice (same bytes), then every check. delivered: the
# dist/Kivorra.exe of the build, with the real image and libraries; skipped
# (77) while the build has none of them. reproducible: the Windows
# deliverables (the container, both support libraries and Kivorra.exe) built
# again from a copy of the sources in another folder, into another build
# tree and dist folder, have the same bytes as those of the build; skipped
# (77) while the build has not made all of them.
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
    deliverables=(launcher.exe krnln.fnr iext.fne Kivorra.exe)
    for f in "${deliverables[@]}" kvtool program-image.bin; do
      [ -e "$dist/$f" ] || { echo "skipped: the build has not made $f yet"; exit 77; }
    done
    # The sources as they stand (without the build trees), in another folder.
    mkdir -p "$work/src" "$work/dist"
    if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      (cd "$src" && git ls-files -z --cached --others --exclude-standard |
        tar --null --ignore-failed-read -T - -cf -) | tar -C "$work/src" -xf -
    else
      tar -C "$src" --exclude=./build --exclude=./dist -cf - . | tar -C "$work/src" -xf -
    fi
    # The program image and kvtool come from the host build, as with scripts/build.sh.
    cp "$dist/kvtool" "$dist/program-image.bin" "$work/dist/"
    KV_BUILD_DIR="$work" KV_DIST_DIR="$work/dist" \
      "$work/src/scripts/build.sh" --target kivorra_exe win >/dev/null
    differ=0
    for f in "${deliverables[@]}"; do
      if ! cmp "$work/dist/$f" "$dist/$f"; then
        echo "FAIL: $f built in $work differs from $dist/$f"
        differ=1
      fi
    done
    [ "$differ" = 0 ] || exit 1
    for f in "${deliverables[@]}"; do
      echo "ok: $f built in another folder has the same $(stat -c %s "$dist/$f") bytes"
    done
    ;;
  *)
    echo "unknown mode $mode"; exit 2 ;;
esac
