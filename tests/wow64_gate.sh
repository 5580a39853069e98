#!/usr/bin/env bash
# Runs a test of the 32-bit Windows build only where tests/wow64_setup.sh proved that 32-bit
# programs run here; elsewhere says so in one line and exits with 77, so the test is skipped.
# Usage: wow64_gate.sh READY_FILE COMMAND...
set -eu
ready=$1
shift
if [ ! -e "$ready" ]; then
  echo "skipped: 32-bit Windows programs do not run here (see the wine_prefix test's output)"
  exit 77
fi
exec "$@"
