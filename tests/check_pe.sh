#!/usr/bin/env bash
# Checks launcher.exe as a user's Windows will see it: the PE format for its processor, the
# console subsystem and the oldest Windows its header names, its size, the shell calls,
# imports from the system's own DLLs only (no MinGW runtime DLL to ship), only functions that
# the oldest Windows it claims to run on has, and the icon, version information and
# application manifest that Windows reads from its resources.
# Usage: check_pe.sh OBJDUMP EXE PROCESSOR IMPORTS_LIST VERSION COPYRIGHT
set -eu
objdump=$1 exe=$2 processor=$3 known=$4 version=$5 copyright=$6
strings=${objdump%objdump}strings
headers=$("$objdump" -p "$exe")
status=0
fail() { echo "FAIL: $exe: $*"; status=1; }

# The PE magic, and the oldest Windows: XP (5.1) for 32-bit, XP x64 and Server 2003 (5.2).
case $processor in
  i686) magic=010b minor=1 ;;
  x86_64) magic=020b minor=2 ;;
  *) fail "unknown processor $processor"; exit 1 ;;
esac
printf '%s\n' "$headers" | grep -q "^Magic[[:space:]]*$magic" || fail "not the PE format for $processor"
printf '%s\n' "$headers" | grep -q "^Subsystem[[:space:]]*00000003" || fail "not a console program"
for field in Subsystem OSystem; do
  printf '%s\n' "$headers" | grep -qx "Major${field}Version[[:space:]]*5" &&
    printf '%s\n' "$headers" | grep -qx "Minor${field}Version[[:space:]]*$minor" ||
    fail "the header's ${field} version is not 5.$minor"
done
size=$(stat -c %s "$exe")
[ "$size" -le 262144 ] || fail "$size bytes, more than 256 KiB"
for call in ShellExecuteExA ShellExecuteExW WaitForSingleObject CreateToolhelp32Snapshot WaitForInputIdle \
  CoInitializeEx; do
  printf '%s\n' "$headers" | grep -q "$call$" || fail "does not import $call"
done

dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
for dll in $dlls; do
  case $dll in
    kernel32.dll | shell32.dll | msvcrt.dll | ole32.dll | user32.dll | advapi32.dll) ;;
    *) fail "imports $dll, which Windows does not ship" ;;
  esac
done
for dll in kernel32.dll shell32.dll msvcrt.dll; do
  printf '%s\n' "$dlls" | grep -qx "$dll" || fail "does not import $dll"
done
# One "dll function" line per imported function.
imports=$(printf '%s\n' "$headers" | awk '
  /DLL Name:/ { dll = tolower($3); next }
  dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print dll, $3 }
  /^$/ { dll = "" }' | sort -u)
[ -n "$imports" ] || fail "no imported functions found"
unknown=$(printf '%s\n' "$imports" | grep -vxF -f <(grep -v '^#' "$known") || true)
[ -z "$unknown" ] ||
  fail "imports functions not known to exist on Windows XP: $(printf '%s\n' "$unknown" | paste -sd, -)"

# Resources of type 3 and 14 (the icon's images and their group), 16 (version information) and
# 24 (manifest), in the top-level type table.
for type in 000003 00000e 000010 000018; do
  printf '%s\n' "$headers" | grep -q "^[0-9a-f]*   Entry: ID: 0x$type," || fail "no resource of type 0x$type"
done
# Each version string as the UTF-16 name and value that Windows' Details tab shows.
texts=$("$strings" -el "$exe")
for pair in "FileDescription=Opens a list of web addresses one after another" \
  "FileVersion=$version" "ProductName=launcher" "ProductVersion=$version" \
  "OriginalFilename=launcher.exe" "LegalCopyright=$copyright"; do
  printf '%s\n' "$texts" | grep -A1 -x "${pair%%=*}" | tail -n 1 | grep -qxF "${pair#*=}" ||
    fail "version information lacks ${pair%%=*} '${pair#*=}'"
done
manifest=$("$strings" "$exe")
printf '%s\n' "$manifest" | grep -q 'requestedExecutionLevel level="asInvoker"' ||
  fail "the manifest does not ask to run as the invoker"
# Windows 7, 8, 8.1, and 10 with 11.
for os in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
  1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  printf '%s\n' "$manifest" | grep -q "supportedOS Id=\"{$os}\"" || fail "the manifest lacks supportedOS $os"
done

[ $status = 0 ] && echo "ok: $exe, $size bytes, imports$(printf ' %s' $dlls)"
exit $status
