# Sourced by the Wine tests that need a screen of their own size or a
# prefix of their own (after wine_test_common.sh): a private Xvfb of
# WIDTHxHEIGHT and a copy of the test prefix with its own wineserver, so
# that the monitor's work area is that screen's. The copy shares the
# prefix's files by hard links (Wine replaces, never rewrites, what it
# changes there) and has registry files of its own.
#   private_screen WIDTH HEIGHT   exports DISPLAY and WINEPREFIX
# At exit the test's processes stop, then the copy's wineserver and the
# display, each waited for, before the work folder goes.
private_screen() {
  local width="$1" height="$2" n="" reg i
  # Xvfb takes the first free display itself and names it: two tests that
  # start at once cannot pick the same.
  Xvfb -displayfd 1 -screen 0 "${width}x${height}x24" -nolisten tcp >"$work/display.txt" \
    2>/dev/null </dev/null &
  private_xvfb=$!
  for ((i = 0; i < 100; i++)); do
    n="$(head -n1 "$work/display.txt" 2>/dev/null)"
    [ -n "$n" ] && [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.05
  done
  [ -n "$n" ] && [ -e "/tmp/.X11-unix/X$n" ] || fail "Xvfb did not start"
  export DISPLAY=":$n"
  cp -al "$WINEPREFIX" "$work/prefix"
  for reg in "$work/prefix"/*.reg; do cp --remove-destination "$WINEPREFIX/$(basename "$reg")" "$reg"; done
  export WINEPREFIX="$work/prefix"
  trap private_cleanup EXIT
}

private_cleanup() {
  set +e
  stop_started
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  if [ -n "${private_xvfb:-}" ]; then
    kill "$private_xvfb" 2>/dev/null
    wait "$private_xvfb" 2>/dev/null
  fi
  cleanup
}
