#!/usr/bin/env bash
# Configures and builds the project's trees:
#   host       build/host (g++): libraries, kvtool, tests, benchmarks
#   win        build/win (mingw, i686): launcher, runtime libraries, the
#              Windows fixtures of the Wine tests; needs a host tree's tools
#              (KV_HOST_BUILD_DIR, default build/host) and its dist folder's
#              kvtool and program image
#   win-check  build/win-check (mingw, i686): the Windows tree's libraries
#              and fixtures with every file compiled on its own, a check that
#              each Win32 file includes what it needs (the win tree compiles
#              a target as one unit); its compile database lists every file
#   sanitized  build/sanitized (clang): every host library, kvtool, test
#              and benchmark with AddressSanitizer and
#              UndefinedBehaviorSanitizer, and the libFuzzer targets (the
#              fuzzed libraries also carry the fuzzers' coverage:
#              tests/fuzz/CMakeLists.txt); its dist folder is
#              build/sanitized/dist, its Windows tree build/win
# With no argument: host, then win. Deliverables land in dist/.
#   scripts/build.sh [--target TARGET]... [host|win|win-check|sanitized]...
# --target builds only those targets (and what they need) in each tree.
# The one place that says how each tree is configured: the tests that build
# a tree again (tests/container/container_test.sh) come through here too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
dist="${KV_DIST_DIR:-$root/dist}"
jobs="${KV_JOBS:-$(nproc)}"
target=()
while [ "${1:-}" = --target ]; do
  [ "${#target[@]}" -gt 0 ] || target=(--target)
  target+=("$2")
  shift 2
done
trees=("$@")
[ "${#trees[@]}" -gt 0 ] || trees=(host win)

for tree in "${trees[@]}"; do
  case "$tree" in
    host)
      # Debug information as line tables only: backtraces and profiles keep
      # their lines, and a fifth of the compile time goes.
      cmake -S "$root" -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DKV_DIST_DIR="$dist" -DKV_WIN_BUILD_DIR="$build/win" >/dev/null
      ;;
    win)
      cmake -S "$root" -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DKV_DIST_DIR="$dist" -DKV_HOST_BUILD_DIR="${KV_HOST_BUILD_DIR:-$build/host}" >/dev/null
      ;;
    win-check)
      cmake -S "$root" -B "$build/win-check" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DKV_EACH_FILE=ON \
        -DKV_DIST_DIR="$build/win-check/dist" >/dev/null
      # What the Win32 files go into; the delivered exe needs the host tools.
      [ "${#target[@]}" -gt 0 ] || {
        cmake --build "$build/win-check" -j "$jobs" --target launcher krnln iext forms_viewer
        continue
      }
      ;;
    sanitized)
      sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
      # A build type of its own: no optimisation or debug flags beside these.
      # LLVM's linker: the sanitized executables link in half the time.
      cmake -S "$root" -B "$build/sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Sanitized \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKV_FUZZ=ON -DKV_BENCHMARKS=ON \
        -DCMAKE_CXX_FLAGS="-O1 -g1 $sanitizers" \
        -DCMAKE_C_FLAGS="-O1 -g1 $sanitizers" -DCMAKE_EXE_LINKER_FLAGS="$sanitizers -fuse-ld=lld" \
        -DKV_DIST_DIR="$build/sanitized/dist" -DKV_WIN_BUILD_DIR="$build/win" >/dev/null
      ;;
    *)
      echo "build: unknown tree '$tree' (host, win, win-check or sanitized)" >&2
      exit 2
      ;;
  esac
  cmake --build "$build/$tree" -j "$jobs" "${target[@]}"
done
