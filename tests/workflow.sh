#!/usr/bin/env bash
# Runs CMake workflow presets that need tools of their own (cross compilers, Wine, clang), as
# one test of the main test run. Where a tool is missing it says so in one line and skips
# (exit status 77), except under CI, where that is a failure.
# Usage: workflow.sh SOURCE_DIR NAME "TOOL..." PRESET...
set -euo pipefail
source_dir=$1 name=$2 tools=$3
shift 3
missing=""
for tool in $tools; do
  command -v "$tool" >/dev/null || [ -x "$tool" ] || missing+=" $tool"
done
if [ -n "$missing" ]; then
  echo "$name skipped: missing$missing (scripts/setup-debian installs them)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
cd "$source_dir"
for preset in "$@"; do
  cmake --workflow --preset "$preset"
done
