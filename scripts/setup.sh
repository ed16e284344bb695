#!/usr/bin/env bash
# Prepares this machine for building and testing: Debian packages, the
# 32-bit user-mode emulator where the kernel cannot run i386 binaries, and
# (with --wine) a Wine prefix inside the build tree and a display.
# Idempotent: when everything is in place it only checks and returns.
#
# Usage: scripts/setup.sh [--wine] [BUILD_DIR]
# With --wine it prints "export VAR=value" lines for WINEPREFIX and DISPLAY
# on stdout (everything else goes to stderr), so callers can eval them.
# The package tools' output goes to BUILD_DIR/setup.log; the terminal gets
# one line per step (what, how long, where the log is) and, when a step
# fails, the log's last lines.
set -euo pipefail

want_wine=0
build_dir=""
for arg in "$@"; do
  case "$arg" in
    --wine) want_wine=1 ;;
    *) build_dir="$arg" ;;
  esac
done
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$(realpath -m "${build_dir:-$root/build}")"
log() { echo "setup: $*" >&2; }
log_file="$build_dir/setup.log"

# step WHAT COMMAND...: runs the command with its output in the log and
# prints one line for it. The command runs in a subshell with -e, so a
# function stops at its first failing command.
step() {
  local what="$1" start=$SECONDS rc=0
  shift
  mkdir -p "$build_dir"
  echo "=== $(date -u '+%Y-%m-%d %H:%M:%S') $what" >>"$log_file"
  printf 'setup: %s ... ' "$what" >&2
  set +e
  (set -e; "$@") >>"$log_file" 2>&1 </dev/null
  rc=$?
  set -e
  if [ "$rc" = 0 ]; then
    echo "done in $((SECONDS - start)) s (log: $log_file)" >&2
    return
  fi
  echo "FAILED after $((SECONDS - start)) s (exit code $rc); the end of $log_file:" >&2
  tail -n 25 "$log_file" | sed 's/^/  | /' >&2
  exit "$rc"
}
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
export DEBIAN_FRONTEND=noninteractive

host_packages=(
  cmake ninja-build g++ pkg-config zlib1g-dev
  g++-mingw-w64-i686 libz-mingw-w64-dev gcc-mingw-w64-x86-64-win32
  clang libclang-rt-14-dev clang-format lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libunicorn-dev libasmjit-dev libcapstone-dev libcli11-dev nlohmann-json3-dev
  libpng-dev libfreetype-dev libcairo2-dev
  xvfb xdotool imagemagick x11-utils python3-pefile jq
  fonts-wqy-zenhei fonts-wqy-microhei fonts-arphic-ukai fonts-liberation fonts-wine
  locales
)
wine_packages=(wine wine64 wine32:i386)

missing_packages() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "$p"
    fi
  done
}

install_packages() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    step "adding the i386 architecture" as_root dpkg --add-architecture i386
  fi
  mapfile -t missing < <(missing_packages "${host_packages[@]}" "${wine_packages[@]}")
  [ "${#missing[@]}" -gt 0 ] || return 0
  step "updating the package lists" as_root apt-get update
  step "installing ${#missing[@]} Debian packages (${missing[*]})" \
    as_root apt-get install -y --no-install-recommends "${missing[@]}"
}

# A minimal i386 Linux executable (exit(0) through int 0x80), written by hand
# so that the check needs nothing installed.
i386_probe() {
  local f; f="$(mktemp)"
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$f"
  printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' >>"$f"
  printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00' >>"$f"
  printf '\x00\x00\x00\x00' >>"$f"
  # program header: PT_LOAD offset 0 vaddr 0x08048000 size 0x60 r-x
  printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08' >>"$f"
  printf '\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' >>"$f"
  # code at 0x54: mov eax,1; xor ebx,ebx; int 0x80; padding
  printf '\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80\x90\x90\x90' >>"$f"
  chmod +x "$f"
  local ok=1
  "$f" 2>/dev/null || ok=0
  rm -f "$f"
  [ "$ok" = 1 ]
}

qemu_bin=/usr/local/lib/kivorra-setup/qemu-i386

# Mirror and key of the system's own Debian sources (deb822 or one-line form).
debian_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    awk '
      BEGIN { RS=""; FS="\n" }
      /Suites:[^\n]*(bookworm|trixie|sid|stable)( |$|\n)/ && !/security/ {
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { sub(/^URIs:[ \t]*/, "", $i); split($i, u, " "); uri = u[1] }
          if ($i ~ /^Signed-By:/) { sub(/^Signed-By:[ \t]*/, "", $i); key = $i }
        }
        if (uri != "") { print uri " " key; exit }
      }' "$f" && return
  done
  awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
    /etc/apt/sources.list 2>/dev/null
}

install_qemu() {
  if [ -x "$qemu_bin" ] && "$qemu_bin" --version 2>/dev/null | grep -qE 'version ([89]|[1-9][0-9])\.'; then return; fi
  step "fetching a static qemu-i386 (8 or later) from the next Debian suite" fetch_qemu
}

fetch_qemu() {
  local mirror key tmp
  read -r mirror key < <(debian_mirror) || true
  [ -n "$mirror" ] || { echo "no Debian mirror found in the apt sources"; exit 1; }
  key="${key:-/usr/share/keyrings/debian-archive-keyring.gpg}"
  tmp="$(mktemp -d)"
  mkdir -p "$tmp/parts" "$tmp/lists/partial" "$tmp/cache/archives/partial"
  cat >"$tmp/parts/next.sources" <<SRC
Types: deb
URIs: $mirror
Suites: trixie
Components: main
Architectures: amd64
Signed-By: $key
SRC
  # A private apt state: the system's own sources and lists stay untouched.
  local opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$tmp/parts"
              -o Dir::State::Lists="$tmp/lists" -o Dir::Cache="$tmp/cache"
              -o APT::Architecture=amd64 -o APT::Architectures=amd64)
  apt-get "${opts[@]}" update
  (cd "$tmp" && apt-get "${opts[@]}" download qemu-user)
  dpkg-deb -x "$tmp"/qemu-user_*.deb "$tmp/x"
  as_root mkdir -p "$(dirname "$qemu_bin")"
  as_root install -m 0755 "$tmp/x/usr/bin/qemu-i386" "$qemu_bin"
  rm -rf "$tmp"
}

register_qemu() {
  local bm=/proc/sys/fs/binfmt_misc
  [ -e "$bm/register" ] || as_root mount -t binfmt_misc binfmt_misc "$bm"
  if [ -e "$bm/qemu-i386" ]; then
    if grep -q "interpreter $qemu_bin" "$bm/qemu-i386" && grep -q enabled "$bm/qemu-i386"; then return; fi
    echo -1 | as_root tee "$bm/qemu-i386" >/dev/null
  fi
  step "registering $qemu_bin for i386 binaries" write_binfmt_entry
}

write_binfmt_entry() {
  local bm=/proc/sys/fs/binfmt_misc
  printf '%s' ":qemu-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$qemu_bin:F" \
    | as_root tee "$bm/register" >/dev/null
}

ensure_i386() {
  if i386_probe; then return; fi
  install_qemu
  register_qemu
  i386_probe || { log "i386 binaries still do not run (see $log_file)"; exit 1; }
}

ensure_locale() {
  if locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then return; fi
  step "generating the zh_CN.UTF-8 locale" generate_locale
}

generate_locale() {
  as_root sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen
}

# The prefix lives in the build tree; a stamp records that it is complete.
prefix_stamp_version=2
ensure_prefix() {
  export WINEPREFIX="$build_dir/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  local stamp="$WINEPREFIX/.kivorra-setup-$prefix_stamp_version"
  [ -e "$stamp" ] && return
  step "creating the Wine prefix $WINEPREFIX" create_prefix
}

create_prefix() {
  local stamp="$WINEPREFIX/.kivorra-setup-$prefix_stamp_version"
  mkdir -p "$WINEPREFIX"
  wineboot -i || true
  wineserver -w
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  cp -f /usr/share/wine/fonts/*.ttf "$fonts/" 2>/dev/null || true
  local reg; reg="$(mktemp --suffix=.reg)"
  # The display has no window manager: Wine manages no window for one.
  # (Otherwise its driver waits 2 s, in vain, for a manager's answer each
  # time a window with a title bar is shown or hidden.)
  { "$root/scripts/wine-fonts-reg.sh"
    printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n'
  } | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$reg"
  wine regedit /S "$reg"
  wineserver -w
  rm -f "$reg"
  touch "$stamp"
}

ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return; fi
  local n found=
  for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then found=$n; break; fi
  done
  # Every display of the range is taken: starting on the last one would
  # fail later, or draw on somebody else's screen.
  if [ -z "$found" ]; then
    log "no free display between :90 and :120 (set DISPLAY to one that works)"; exit 1
  fi
  n=$found
  log "starting a private display (Xvfb :$n)"
  setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 < /dev/null &
  KV_STARTED_XVFB=$!
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && return; sleep 0.1; done
  log "Xvfb did not start"; exit 1
}

setup_start=$SECONDS
install_packages
ensure_i386
if [ "$want_wine" = 1 ]; then
  ensure_locale
  ensure_display
  ensure_prefix
  echo "export WINEPREFIX='$WINEPREFIX'"
  echo "export WINEDEBUG=-all"
  echo "export WINEDLLOVERRIDES='mscoree,mshtml='"
  echo "export DISPLAY='$DISPLAY'"
  [ -n "${KV_STARTED_XVFB:-}" ] && echo "export KV_STARTED_XVFB=$KV_STARTED_XVFB"
fi
log "ready in $((SECONDS - setup_start)) s"
