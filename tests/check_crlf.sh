#!/usr/bin/env bash
# Checks that each file is text whose every line, the last one included, ends in CR LF, as
# every version of Notepad shows it.
# Usage: check_crlf.sh FILE...
set -u
status=0
for file in "$@"; do
  if [ ! -s "$file" ]; then
    echo "FAIL: $file is missing or empty"
    status=1
  elif grep -qv $'\r$' "$file" || [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" != '\n' ]; then
    echo "FAIL: $file has a line that does not end in CR LF"
    status=1
  fi
done
[ $status = 0 ] && echo "ok: CR LF line ends in $*"
exit $status
