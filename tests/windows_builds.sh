#!/usr/bin/env bash
# Builds and tests the Windows programs: the 64-bit build runs its tests under wine64; the
# 32-bit build, the one that is shipped, is inspected and packed into the release ZIP.
# Usage: windows_builds.sh SOURCE_DIR
set -euo pipefail
cd "$1"
missing=""
for tool in i686-w64-mingw32-g++ x86_64-w64-mingw32-g++; do
  command -v "$tool" >/dev/null || missing+=" $tool"
done
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || missing+=" wine64"
if [ -n "$missing" ]; then
  echo "Windows tests skipped: missing$missing (scripts/setup-debian installs them)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
cmake --workflow --preset windows-x64
cmake --workflow --preset windows-x86
