#!/usr/bin/env bash
# The static musl build for one processor: its workflow (build, the unit and end-to-end tests,
# the tarball), then the tarball and the program built again in two other folders, with Zig's
# cache warm, and compared to the byte with each other and with the workflow's (perhaps built
# with that cache cold). With RUNNER, the tests run through that emulator; where it cannot run
# here, the tarball is still built and checked, the line says so, and this exits with 77.
# Usage: musl_build.sh PRESET [RUNNER]   (run from the source folder)
set -euo pipefail
preset=$1 runner=${2:-}
cache=${ZIG_GLOBAL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/launcher/zig-cache}
if [ -d "$cache" ]; then echo "Zig cache warm"; else echo "Zig cache cold"; fi
status=0
if [ -n "$runner" ] && ! why=$(bash "$runner" --check); then
  cmake --preset "$preset" -DLAUNCHER_TESTS=OFF && cmake --build --preset "$preset" &&
    (cd "build/$preset" && cpack)
  status=77
elif [ -n "$runner" ]; then
  # Made once, up front, rather than by the first test program that the build lists.
  bash "$runner" --setup >/dev/null
  cmake --workflow --preset "$preset"
else
  cmake --workflow --preset "$preset"
fi
bash tests/reproducible.sh --against "build/$preset" "$preset" bin/launcher '*.tar.gz'
[ "$status" = 0 ] || echo "$preset built and its tarball checked, but its tests not run: $why"
exit "$status"
