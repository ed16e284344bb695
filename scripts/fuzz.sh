#!/usr/bin/env bash
# Fuzzes the readers: the libFuzzer targets of the sanitized tree (clang,
# ASan and UBSan: scripts/build.sh sanitized), seeded with the files the
# builds write to dist/ (the constant pool and form data in a whole image,
# the form data, payloads made with kvtool, the launcher and the delivered
# executable), each run for a bounded time, with a memory
# limit and a per-input time limit. The corpus grows in build/fuzz/corpus;
# a finding fails the script and leaves its input in build/fuzz/findings.
#
# Usage: scripts/fuzz.sh [TARGET...]   (KV_FUZZ_SECONDS per target, default 60)
# Needs both builds (scripts/build.sh) for dist/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KV_BUILD_DIR:-$root/build}"
dist="${KV_DIST_DIR:-$root/dist}"
seconds="${KV_FUZZ_SECONDS:-60}"
jobs="${KV_JOBS:-$(nproc)}"
fuzz="$build/fuzz"
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(payload launcher image image_printer forms container)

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
[ -n "$(ls "$seeds/container")" ] || { echo "fuzz: no executable in $dist to seed the container target" >&2; exit 1; }
seeds_of() { case "$1" in payload|launcher) echo payload ;; image|image_printer) echo image ;; *) echo "$1" ;; esac; }

# One fuzzer per core at a time; each writes its own log, read afterwards.
fuzz_one() {
  local t="$1" corpus="$fuzz/corpus/$1" findings="$fuzz/findings/$1"
  mkdir -p "$corpus" "$findings"
  # Memory: the limit also bounds single allocations (a stated size trusted
  # for memory is a finding). Time: any input slower than 5 s is a finding.
  "$bin/${t}_fuzz" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=5 \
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
    echo "fuzz: $t: ${execs:-?} executions in ${seconds} s, no findings ($(ls "$fuzz/corpus/$t" | wc -l) inputs in the corpus)"
  else
    echo "fuzz: $t: FINDING (log: $log, input in $fuzz/findings/$t/)"
    grep -E 'ERROR|SUMMARY|Test unit written|runtime error' "$log" | head -20 || true
    status=1
  fi
done
exit "$status"
