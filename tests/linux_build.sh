#!/usr/bin/env bash
# A portable Linux build with Zig for one processor (static with musl, or for glibc): its
# workflow (build, the unit and end-to-end tests, the tarball), then the tarball and the
# program built again in another folder, under umask 077 and with Zig's cache warm, and
# compared to the byte with the workflow's (perhaps built with that cache cold). With ARCH,
# the tests run under qemu's user-mode emulation (scripts/qemu-user ARCH); where it cannot run
# here, the tarball is still built and checked, the line says so, and this exits with 77. A
# glibc program is also checked against its glibc floor.
# Usage: linux_build.sh PRESET [ARCH]   (run from the source folder)
set -euo pipefail
preset=$1 arch=${2:-}
cache=${ZIG_GLOBAL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/launcher/zig-cache}
if [ -d "$cache" ]; then echo "Zig cache warm"; else echo "Zig cache cold"; fi
status=0
if [ -n "$arch" ] && ! why=$(bash scripts/qemu-user "$arch" --check); then
  cmake --preset "$preset" -DLAUNCHER_TESTS=OFF && cmake --build --preset "$preset" &&
    (cd "build/$preset" && cpack)
  status=77
elif [ -n "$arch" ]; then
  # Made once, up front, rather than by the first test program that the build lists.
  bash scripts/qemu-user "$arch" --setup >/dev/null
  cmake --workflow --preset "$preset"
else
  cmake --workflow --preset "$preset"
fi
bash tests/reproducible.sh --against "build/$preset" "$preset" bin/launcher '*.tar.gz'
case $preset in
*glibc*)
  bash tests/check_glibc_floor.sh "build/$preset/bin/launcher" 2.33
  bash tests/check_hardened.sh "build/$preset/bin/launcher"
  ;;
esac
# The tarball unpacks into one folder, whose own entry comes first, so that it gets the
# archive's mode rather than the unpacking user's umask.
tarball=$(echo "build/$preset"/launcher-*.tar.gz)
top=$(basename "$tarball" .tar.gz)/
entries=$(tar -tzf "$tarball")
if [ "$(head -n 1 <<<"$entries")" != "$top" ] || grep -v -q "^$top" <<<"$entries"; then
  echo "FAIL: $tarball does not hold one folder $top with its own entry first:"
  head -n 3 <<<"$entries"
  exit 1
fi
[ "$status" = 0 ] || echo "$preset built and its tarball checked, but its tests not run: $why"
exit "$status"
