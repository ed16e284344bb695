# Sourced by the scripts and tests that drive the program's windows on an X
# display with no window manager; the sourcing script defines fail.

# True while the X window WINDOW exists and is shown. Asked of the window
# itself: a search over all windows can miss one while another is destroyed.
window_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# Runs COMMAND every 3 s until the window WINDOW is gone, within 30 s: a key
# sent while a window is still taking the focus can go unseen.
#   repeat_until_gone WINDOW WHAT COMMAND...
repeat_until_gone() {
  local window="$1" what="$2" i
  shift 2
  for ((i = 0; i < 150; i++)); do
    window_viewable "$window" || return 0
    if ((i % 15 == 0)); then "$@"; fi
    sleep 0.2
  done
  fail "$what did not close window $window"
}
