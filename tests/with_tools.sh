#!/usr/bin/env bash
# Runs a test that needs tools of its own (cross compilers, Wine, clang, lintian) from the
# source folder. Where a tool is missing it says so in one line and skips (exit status 77),
# except under CI, where that is a failure.
# Usage: with_tools.sh SOURCE_DIR NAME "TOOL..." COMMAND...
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
exec "$@"
