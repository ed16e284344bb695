#!/usr/bin/env bash
# Configures and builds both builds: the host build (build/host: libraries,
# kvtool, tests) and the Windows build (build/win: launcher, runtime DLLs,
# Windows fixtures). Deliverables land in dist/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
dist="${KV_DIST_DIR:-$root/dist}"
jobs="${KV_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_DIST_DIR="$dist" -DKV_WIN_BUILD_DIR="$build/win" >/dev/null
cmake --build "$build/host" -j "$jobs"

cmake -S "$root" -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DKV_DIST_DIR="$dist" -DKV_HOST_BUILD_DIR="$build/host" >/dev/null
cmake --build "$build/win" -j "$jobs"
