#!/bin/sh
# Checks launcher.exe as a user's Windows will see it: the PE format for its processor, the
# console subsystem, the ANSI shell call, and imports from the system's own DLLs only (no MinGW
# runtime DLL to ship).
# Usage: check_pe.sh OBJDUMP EXE PROCESSOR
set -eu
objdump=$1 exe=$2 processor=$3
headers=$("$objdump" -p "$exe")
status=0
fail() { echo "FAIL: $exe: $*"; status=1; }

case $processor in
  i686) magic=010b ;;
  x86_64) magic=020b ;;
  *) fail "unknown processor $processor"; exit 1 ;;
esac
printf '%s\n' "$headers" | grep -q "^Magic[[:space:]]*$magic" || fail "not the PE format for $processor"
printf '%s\n' "$headers" | grep -q "^Subsystem[[:space:]]*00000003" || fail "not a console program"
printf '%s\n' "$headers" | grep -q "ShellExecuteA$" || fail "does not import ShellExecuteA"

dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
for dll in $dlls; do
  case $dll in
    kernel32.dll | shell32.dll | msvcrt.dll | user32.dll | advapi32.dll) ;;
    *) fail "imports $dll, which Windows does not ship" ;;
  esac
done
for dll in kernel32.dll shell32.dll msvcrt.dll; do
  printf '%s\n' "$dlls" | grep -qx "$dll" || fail "does not import $dll"
done
[ $status = 0 ] && echo "ok: $exe imports$(printf ' %s' $dlls)"
exit $status
