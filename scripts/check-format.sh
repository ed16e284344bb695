#!/usr/bin/env bash
# Checks that every C and C++ source of the tree is laid out as the
# repository's .clang-format says; names each file that is not. Packed
# tables keep their layout between "// clang-format off" and "on".
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    rewrite the files in place
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
mapfile -t files < <(find app assets image launcher runtime tools tests \
  -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) | sort)
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One clang-format for every file; it names each place that differs.
if report="$(clang-format --dry-run -Werror "${files[@]}" 2>&1)"; then
  echo "check-format: ${#files[@]} files, all laid out as .clang-format says"
  exit 0
fi
grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u |
  sed 's/$/ is not laid out as .clang-format says (scripts\/check-format.sh --fix)/' >&2
exit 1
