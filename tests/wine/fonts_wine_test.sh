#!/usr/bin/env bash
# The display's value labels on a system without Arial Narrow (as a stock
# Windows is): a copy of the test prefix without that face's replacement
# (tests/wine/private_screen.sh). The longest stock values of the cache
# boxes, typed into the editor, stand on one line inside their boxes on
# the screen: the text's pixels end before the box's right edge. The
# runtime's trace names the face that stands in. A screenshot lands in
# SCREENSHOT_DIR/display-without-narrow-face.png.
#   fonts_wine_test.sh DIST_DIR FIXTURE_DIR BACKGROUND SCREENSHOT_DIR
set -euo pipefail
dist="$1" fixtures="$2" background="$3" shots="$4"

source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" \
  "$dist/Kivorra.exe" "$dist/kvtool" "$dist/form-section.bin" "$fixtures/gui_driver.exe" "$background"
source "$(dirname "${BASH_SOURCE[0]}")/private_screen.sh"
export LC_ALL=C.UTF-8
private_screen 1280 1024
"$KV_WINE64" reg.exe delete 'HKCU\Software\Wine\Fonts\Replacements' /v 'Arial Narrow' /f >/dev/null ||
  fail "the prefix copy has no replacement for Arial Narrow to remove"
# Every Windows has Arial; the test prefix has its metric twin only under
# its own name.
"$KV_WINE64" reg.exe add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f \
  >/dev/null || fail "Arial cannot be given to the prefix copy"

start_program kv_fonts_test.exe
# The display label each editor field fills (kvtool forms transfers).
declare -A label_of
while IFS=$'\t' read -r _ field label _; do
  label_of[$field]="$label"
done < <("$dist/kvtool" forms transfers --lines)
# Field, value: the longest values these boxes show of real processors.
values=$'组合框7\t8 x 48 KB + 16 x 32 KB\n组合框8\t8 x 32 KB + 16 x 64 KB\n组合框10\t36 MBytes + 24 MBytes'
while IFS=$'\t' read -r field value; do
  drive text $(at "$field") "$value"
done <<<"$values"
open_display
save_window "$work/display.png"
mkdir -p "$shots"
cp "$work/display.png" "$shots/display-without-narrow-face.png"

while IFS=$'\t' read -r field value; do
  label="${label_of[$field]:-}"
  [ -n "$label" ] || fail "kvtool forms transfers names no label for $field"
  read -r x y <<<"$(at "$label" 1)"
  read -r w h <<<"$(unit_size "$label" 1)"
  # The text's pixels: where the screen differs from the background picture.
  convert "$work/display.png" -crop "${w}x$h+$x+$y" +repage "$work/shown.png"
  convert "$background" -background '#F0F0F0' -flatten -crop "${w}x$h+$x+$y" +repage "$work/empty.png"
  ink="$(convert "$work/shown.png" "$work/empty.png" -compose difference -composite \
    -colorspace gray -threshold 20% -format '%@' info:)"
  [[ "$ink" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "$label shows no text ($ink)"
  right=$((BASH_REMATCH[1] + BASH_REMATCH[3]))
  ((right <= w - 2)) || fail "$label: '$value' reaches the box's edge (its text ends at $right of $w)"
  echo "ok: $label shows '$value' within its box (its text ends at $right of $w)"
done <<<"$values"
grep -q '^font: Arial Narrow is not on this system' "$trace" || fail "the trace names no face for Arial Narrow"
grep '^font: ' "$trace"
close_display
close_editor_expect_exit_0
