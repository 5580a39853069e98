#!/usr/bin/env bash
# One processor's Windows builds, as tests of the project (run from the source folder): the
# shipped build's workflow, then the unit tests' one. The 64-bit exe then opens addresses
# through Wine's winebrowser and the real xdg-open. The 32-bit exe runs through scripts/wine32;
# where that cannot run here, the build is still built, checked and packaged, and this says so
# in one line and exits with 77, so the test is skipped rather than passed.
# Usage: windows_builds.sh x64|x86 WINE64
set -euo pipefail
processor=$1 wine64=$2
cmake --workflow --preset "windows-$processor"
cmake --workflow --preset "windows-$processor-unit"
if [ "$processor" = x64 ]; then
  folder=$PWD/build/windows-x64
  exec bash tests/real_opener.sh urls env WINEPREFIX="$folder/wine-prefix" WINEDEBUG=-all \
    "$wine64" "$folder/bin/launcher.exe"
fi
bash scripts/wine32 --check || { echo '32-bit launcher.exe built and checked, but not run'; exit 77; }
