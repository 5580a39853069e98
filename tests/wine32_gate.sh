#!/usr/bin/env bash
# Runs a test of the 32-bit Windows build only where scripts/wine32 can run 32-bit programs
# here; elsewhere the runner says why in one line and this exits with 77, so the test is skipped.
# Usage: wine32_gate.sh RUNNER COMMAND...
set -eu
runner=$1
shift
bash "$runner" --check
exec "$@"
