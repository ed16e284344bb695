#!/usr/bin/env bash
# GBK the same on both sides: the host's table (write_gbk_table, glibc's
# iconv "GBK", as the form data is written) and the runtime's (the
# gbk_table fixture under Wine, through the runtime's own conversion
# module and code page 936) for every code, both ways; every line that
# differs is listed.
#   gbk_table_wine_test.sh WRITE_GBK_TABLE FIXTURE_DIR
set -euo pipefail
host_writer="$1" fixtures="$2"
source "$(dirname "${BASH_SOURCE[0]}")/wine_test_common.sh" "$host_writer" "$fixtures/gbk_table.exe"

"$host_writer" "$work/host.txt" || fail "the host's table was not written"
wine "$fixtures/gbk_table.exe" "$(winpath "$work/runtime.txt")" >/dev/null 2>&1 \
  || fail "the runtime's table was not written"
tr -d '\r' <"$work/runtime.txt" >"$work/runtime.lf.txt"
codes="$(wc -l <"$work/host.txt")"
[ "$codes" = 23942 ] || fail "the host's table has $codes codes, not 2 + 126 x 190"
[ "$(wc -l <"$work/runtime.lf.txt")" = "$codes" ] || fail "the runtime's table has $(wc -l <"$work/runtime.lf.txt") codes"
differences="$(paste -d'|' "$work/host.txt" "$work/runtime.lf.txt" |
  awk -F'|' '$1 != $2 { split($1, h, " "); print h[1] ": host " $1 ", runtime " $2 }')"
if [ -n "$differences" ]; then
  echo "$differences"
  fail "$(wc -l <<<"$differences") of $codes codes differ"
fi
echo "ok: $codes codes, both ways, the same on both sides"
