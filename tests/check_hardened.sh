#!/usr/bin/env bash
# Checks that a dynamically linked Linux program is hardened as Debian's packages are: position
# independent (the system picks its address each run), with its relocations bound at start and
# then made read-only.
# Usage: check_hardened.sh PROGRAM
set -euo pipefail
program=$1
status=0
fail() {
  echo "FAIL: $program $*"
  status=1
}
readelf --file-header --wide "$program" | grep -q 'Type: *DYN' || fail "is not position independent"
readelf --program-headers --wide "$program" | grep -q INTERP || fail "has no program interpreter"
readelf --program-headers --wide "$program" | grep -q GNU_RELRO || fail "has no read-only part"
readelf --dynamic --wide "$program" | grep -q -E 'FLAGS.*(BIND_NOW|NOW)' ||
  fail "binds its relocations late"
[ "$status" = 0 ] && echo "ok: $program is position independent and binds all at start"
exit "$status"
