#!/usr/bin/env bash
# Makes the 32-bit Windows build's tests ready to run: scripts/wine32's set-up, then proof that
# a 32-bit program really runs through it, since only the probe's own line shows that. Where the
# runner's namespace is refused here, it says so in one line and this exits with 77, so the
# tests that need it are skipped rather than passed with nothing run.
# Usage: wine32_setup.sh RUNNER PROBE_EXE
set -euo pipefail
runner=$1 probe=$2
bash "$runner" --check
bash "$runner" --setup
# Wine's notices go to standard error; the probe's line is all that counts.
output=$(WINEDEBUG=-all bash "$runner" "$probe" 2>/dev/null | tr -d '\r')
if [ "$output" != "32-bit probe ran" ]; then
  echo "the 32-bit probe did not run through $runner: it printed '$output'"
  exit 1
fi
echo "32-bit Windows programs run here through $runner"
