#!/usr/bin/env bash
# Checks that a program built for glibc runs on every glibc from FLOOR on, as the system's
# loader will judge it: no symbol of a newer glibc, and no shared library beyond glibc's own
# (the C++ runtime linked in, libxcb loaded only when the program looks at a display).
# Usage: check_glibc_floor.sh PROGRAM FLOOR
set -euo pipefail
program=$1 floor=$2
status=0
newest=$(readelf --version-info --wide "$program" | grep -o 'Name: GLIBC_[0-9.]*' |
  sed 's/Name: GLIBC_//' | sort -V | tail -n 1)
if [ -z "$newest" ]; then
  echo "FAIL: $program names no glibc version"
  status=1
elif [ "$(printf '%s\n%s\n' "$newest" "$floor" | sort -V | tail -n 1)" != "$floor" ]; then
  echo "FAIL: $program needs glibc $newest, newer than its floor $floor"
  status=1
fi
others=$(readelf --dynamic --wide "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
  grep -v -x -E 'libc\.so\.6|libpthread\.so\.0|libdl\.so\.2|libm\.so\.6|ld-linux.*' || true)
if [ -n "$others" ]; then
  echo "FAIL: $program loads more than glibc at its start: $others"
  status=1
fi
[ "$status" = 0 ] && echo "ok: $program needs glibc $newest at most (floor $floor), and no other library"
exit "$status"
