#!/usr/bin/env bash
# Fuzzes the readers: the libFuzzer targets of the sanitized tree (clang,
# ASan and UBSan: scripts/build.sh sanitized), seeded with the files the
# builds write to dist/ (the constant pool and form data in a whole image,
# the form data, payloads made with kvtool, the launcher and the delivered
# executable), with a memory limit and a per-input time limit. The corpus
# grows in build/fuzz/corpus; a finding fails the script and leaves its
# input in build/fuzz/findings.
#
# By default each target runs a fixed number of inputs from a fixed random
# seed (about ten seconds each on a free core): with the same build and
# corpus, the same inputs run every time. --long runs 25 times as many
# inputs, still from the fixed seed: real fuzzing, outside the test command.
# KV_FUZZ_SECONDS runs each target for that long instead, from a new seed
# each time.
#
# Usage: scripts/fuzz.sh [--long] [TARGET...]   [KV_FUZZ_SECONDS=N]
# Needs both builds (scripts/build.sh) for dist/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
dist="${KV_DIST_DIR:-$root/dist}"
seconds="${KV_FUZZ_SECONDS:-}"
scale=1
if [ "${1:-}" = --long ]; then
  scale=25
  shift
fi
# The targets, in the order they run, with their inputs each: their speeds
# differ by a factor of five hundred.
declare -A runs_of=()
all_targets=()
for entry in payload=1000000 launcher=80000 image=2000 image_printer=1500 forms=8000 container=80000; do
  all_targets+=("${entry%=*}")
  runs_of[${entry%=*}]=$((${entry#*=} * scale))
done
jobs="${KV_JOBS:-$(nproc)}"
fuzz="$build/fuzz"
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [ -n "${runs_of[$t]:-}" ] || { echo "fuzz: no target '$t' (${all_targets[*]})" >&2; exit 1; }
done

for f in kvtool const-section.bin form-section.bin; do
  [ -e "$dist/$f" ] || { echo "fuzz: $dist/$f is missing; run scripts/build.sh first" >&2; exit 1; }
done

"$root/scripts/build.sh" sanitized >/dev/null
bin="$build/sanitized/tests/fuzz"

# Seeds, written afresh from the current build.
seeds="$fuzz/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"/{payload,image,forms,container} "$fuzz/payload-files"
"$bin/write_seeds" "$dist/const-section.bin" "$dist/form-section.bin" "$seeds/image"
[ -e "$dist/program-image.bin" ] && cp "$dist/program-image.bin" "$seeds/image/"
cp "$dist/form-section.bin" "$seeds/forms/"
files="$fuzz/payload-files"
{ printf 'MZ'; head -c 1200 /dev/zero; } >"$files/stub.exe"
for i in $(seq 1 40); do echo "kernel library line $i"; done >"$files/krnln.fne"
printf 'extended interface' >"$files/iext.fne"
printf 'first' >"$files/A.txt"
"$dist/kvtool" payload append -o "$seeds/payload/generated-dir.exe" "$files/stub.exe" "$files/krnln.fne" "$files/iext.fne"
"$dist/kvtool" payload append --dir Runtime --id 7 --key 0 -o "$seeds/payload/stored-dir.exe" \
  "$files/stub.exe" "$files/iext.fne" "$files/krnln.fne" "$files/A.txt"
# The container reader: the Windows build's launcher and delivered exe.
for f in launcher.exe Kivorra.exe; do
  [ -e "$dist/$f" ] && cp "$dist/$f" "$seeds/container/"
done
# Resource entries that share one data entry: over the bound and within it.
if [ -e "$dist/launcher.exe" ]; then
  "$build/sanitized/tests/container/write_shared_resources" "$dist/launcher.exe" "$seeds/container"
fi
[ -n "$(ls "$seeds/container")" ] || { echo "fuzz: no executable in $dist to seed the container target" >&2; exit 1; }
seeds_of() { case "$1" in payload|launcher) echo payload ;; image|image_printer) echo image ;; *) echo "$1" ;; esac; }

# A fixed budget also runs at the same addresses every time (the values of
# compared pointers steer the mutations), where the machine allows it.
same_addresses=()
if [ -z "$seconds" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  same_addresses=(setarch "$(uname -m)" -R)
fi

# One fuzzer per core at a time; each writes its own log, read afterwards.
fuzz_one() {
  local t="$1" corpus="$fuzz/corpus/$1" findings="$fuzz/findings/$1"
  mkdir -p "$corpus" "$findings"
  # Memory: the limit also bounds single allocations (a stated size trusted
  # for memory is a finding). Time: any input slower than 5 s is a finding.
  # No reloading of the corpus folder under a fixed budget: what it would
  # find there depends on the time.
  local budget=(-runs="${runs_of[$t]}" -seed=1 -reload=0)
  [ -z "$seconds" ] || budget=(-max_total_time="$seconds")
  "${same_addresses[@]}" "$bin/${t}_fuzz" "${budget[@]}" -rss_limit_mb=1024 -timeout=5 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds/$(seeds_of "$t")" \
    >"$fuzz/$t.log" 2>&1
}
declare -A pid_of
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$t" &
  pid_of[$t]=$!
done

status=0
for t in "${targets[@]}"; do
  log="$fuzz/$t.log"
  if wait "${pid_of[$t]}"; then
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    echo "fuzz: $t: ${execs:-?} executions${seconds:+ in $seconds s}, no findings ($(ls "$fuzz/corpus/$t" | wc -l) inputs in the corpus)"
  else
    echo "fuzz: $t: FINDING (log: $log, input in $fuzz/findings/$t/)"
    grep -E 'ERROR|SUMMARY|Test unit written|runtime error' "$log" | head -20 || true
    status=1
  fi
done
exit "$status"
