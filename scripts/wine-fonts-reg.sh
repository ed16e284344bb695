#!/usr/bin/env bash
# Prints (UTF-8) the registry file that makes the faces of the windows show
# Chinese and Latin text under Wine: face replacements and font links.
set -euo pipefail

# hex(7) value of a REG_MULTI_SZ: UTF-16LE strings, each NUL-terminated,
# and a final NUL.
multi_sz() {
  local s bytes=""
  for s in "$@"; do
    bytes+="$(printf '%s' "$s" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -s ' \n' ' ')00 00 "
  done
  bytes+="00 00"
  echo "$bytes" | xargs | tr ' ' ','
}

echo "Windows Registry Editor Version 5.00"
echo
echo '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]'
while IFS='|' read -r face real; do
  echo "\"$face\"=\"$real\""
done <<'MAP'
微软雅黑|WenQuanYi Micro Hei
Microsoft YaHei|WenQuanYi Micro Hei
楷体|AR PL UKai CN
KaiTi|AR PL UKai CN
Arial Narrow|Liberation Sans Narrow
SimSun|WenQuanYi Micro Hei
宋体|WenQuanYi Micro Hei
SimHei|WenQuanYi Zen Hei
黑体|WenQuanYi Zen Hei
MAP
echo
echo '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]'
links="$(multi_sz 'wqy-microhei.ttc,WenQuanYi Micro Hei' 'wqy-zenhei.ttc,WenQuanYi Zen Hei')"
for face in "Tahoma" "Tahoma Bold" "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2" \
            "System" "Liberation Sans" "Liberation Sans Bold" "Liberation Sans Narrow" \
            "Liberation Sans Narrow Bold" "Arial" "Arial Narrow" "Segoe UI"; do
  echo "\"$face\"=hex(7):$links"
done
