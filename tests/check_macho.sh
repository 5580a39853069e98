#!/usr/bin/env bash
# Checks that a file is a 64-bit Mach-O executable for the given processor, as macOS loads it.
# Usage: check_macho.sh FILE arm64|x86_64
set -eu
file=$1 processor=$2
case $processor in
  arm64) cpu="0c 00 00 01" ;;   # CPU_TYPE_ARM64
  x86_64) cpu="07 00 00 01" ;;  # CPU_TYPE_X86_64
  *) echo "FAIL: unknown processor $processor"; exit 1 ;;
esac
# The header's first 16 bytes, little-endian: magic, CPU type, CPU subtype, file type.
header=$(od -An -tx1 -N16 "$file" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
magic=${header:0:11} type=${header:12:11} kind=${header:36:11}
[ "$magic" = "cf fa ed fe" ] || { echo "FAIL: $file is not a 64-bit Mach-O file ($header)"; exit 1; }
[ "$type" = "$cpu" ] || { echo "FAIL: $file is not for $processor ($header)"; exit 1; }
[ "$kind" = "02 00 00 00" ] || { echo "FAIL: $file is not an executable ($header)"; exit 1; }
echo "ok: $file is a Mach-O executable for $processor, $(stat -c %s "$file") bytes"
