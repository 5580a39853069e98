#!/usr/bin/env bash
# Runs a release workflow (run from the source folder), then checks the Debian package it
# leaves as a user's system would see it: its fields, its files, lintian's verdict, and the
# unpacked program running a list. Without arguments, the machine's own package (the release
# preset); with PRESET and ARCH, the package for another processor, built with Debian's cross
# compiler, whose workflow runs its tests under qemu's user-mode emulation and whose unpacked
# program runs the same way (scripts/qemu-user ARCH, with Debian's own libraries for it); that
# package is also built again in another folder and compared to the byte. Where the emulation cannot run
# here, the package is still built and checked, the line says so, and this exits with 77.
# Usage: debian_package.sh [PRESET ARCH]
set -euo pipefail
preset=${1:-release} arch=${2:-}
version=$(sed -n 's/^project(launcher VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
run=() why=""
case $arch in
"") architecture=$(dpkg --print-architecture) ;;
aarch64) architecture=arm64 ;;
armv7) architecture=armhf ;;
*) echo "unknown processor $arch" && exit 1 ;;
esac
if [ -z "$arch" ]; then
  cmake --workflow --preset "$preset" >/dev/null
elif why=$(bash scripts/qemu-user "$arch" --check); then
  bash scripts/qemu-user "$arch" --setup >/dev/null
  # The workflow only builds and packages, with the cross compiler alone; here the tests too,
  # in the same build, which then packages.
  cmake --preset "$preset" -DLAUNCHER_TESTS=ON && cmake --build --preset "$preset" &&
    ctest --preset "$preset" && (cd "build/$preset" && cpack >/dev/null)
  run=(bash "$PWD/scripts/qemu-user" "$arch")
else
  cmake --workflow --preset "$preset" >/dev/null
fi
package=build/$preset/launcher_${version}_$architecture.deb
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

[ -f "$package" ] || { echo "FAIL: the release workflow left no $package"; exit 1; }
[ "$(dpkg-deb -f "$package" Package)" = launcher ] || fail "the package is not named launcher"
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "the version is not $version"
[ "$(dpkg-deb -f "$package" Architecture)" = "$architecture" ] ||
  fail "the architecture is not $architecture: '$(dpkg-deb -f "$package" Architecture)'"
# The C library is shared, so the package depends on it, as shlibdeps works it out. libxcb,
# libxcb-res and libwayland-client are loaded when the program looks at windows, so they are
# recommended, with xdg-open.
dpkg-deb -f "$package" Depends | grep -q '^libc6 (>= [0-9.]*)$' ||
  fail "it does not depend on the C library alone: '$(dpkg-deb -f "$package" Depends)'"
[ "$(dpkg-deb -f "$package" Recommends)" = "xdg-utils, libxcb1, libxcb-res0, libwayland-client0" ] ||
  fail "it does not recommend xdg-utils, libxcb1, libxcb-res0 and libwayland-client0:" \
    "'$(dpkg-deb -f "$package" Recommends)'"

dpkg-deb -x "$package" "$scratch/root"
for file in usr/bin/launcher usr/share/man/man1/launcher.1.gz usr/share/doc/launcher/README.md \
  usr/share/doc/launcher/copyright usr/share/doc/launcher/changelog.gz; do
  [ -f "$scratch/root/$file" ] || fail "the package lacks /$file"
done
# KWin's grant of its window list names the installed program, and keeps out of menus.
desktop=$scratch/root/usr/share/applications/launcher.desktop
if [ ! -f "$desktop" ]; then
  fail "the package lacks /usr/share/applications/launcher.desktop"
else
  for line in Exec=/usr/bin/launcher NoDisplay=true \
    X-KDE-Wayland-Interfaces=org_kde_plasma_window_management; do
    grep -qx "$line" "$desktop" || fail "launcher.desktop lacks the line $line"
  done
fi
readelf -S "$scratch/root/usr/bin/launcher" | grep -q '\.symtab' && fail "the program is not stripped"
readelf -d "$scratch/root/usr/bin/launcher" | grep -q 'NEEDED.*libc\.so' ||
  fail "the program does not use the shared C library"
readelf -d "$scratch/root/usr/bin/launcher" | grep -q 'NEEDED.*libstdc++' &&
  fail "the program loads the shared C++ runtime, which slows its start"
bash tests/check_hardened.sh "$scratch/root/usr/bin/launcher" >/dev/null ||
  fail "the program is not hardened: $(bash tests/check_hardened.sh "$scratch/root/usr/bin/launcher")"
[ ! -e "$scratch/root/usr/share/lintian" ] || fail "the package still carries a lintian override"
if find "$scratch/root" -type d ! -perm 0755 | grep -q .; then
  fail "folders without mode 0755: $(find "$scratch/root" -type d ! -perm 0755 | paste -sd ' ')"
fi
zcat "$scratch/root/usr/share/man/man1/launcher.1.gz" | grep -m 1 "^\.TH" | grep -q "\"launcher $version\"" ||
  fail "the packaged manual page is not the one of launcher $version"

# lintian's errors fail the test; anything else it says is shown.
lintian_output=$(lintian --pedantic "$package" 2>&1) || true
[ -z "$lintian_output" ] || printf 'lintian:\n%s\n' "$lintian_output"
printf '%s\n' "$lintian_output" | grep -q '^E:' && fail "lintian reports errors"
printf '%s\n' "$lintian_output" | grep -q 'hardening-' && fail "lintian finds hardening missing"

# Without the emulation, the unpacked program cannot run here.
if [ -n "$arch" ] && [ ${#run[@]} = 0 ]; then
  echo "$package built and checked, but neither its tests nor its program run: $why"
  [ $status = 0 ] && exit 77
  exit $status
fi
# The example list, as shipped: each entry must reach the opener once, as one argument, in
# order, with its line before it.
mkdir "$scratch/work" "$scratch/bin"
cp examples/websites.txt "$scratch/work/websites.txt"
printf '#!/bin/sh\necho "$#:$1" >>"%s/opened"\n' "$scratch" >"$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"
(cd "$scratch/work" && PATH="$scratch/bin:$PATH" "${run[@]}" "$scratch/root/usr/bin/launcher" </dev/null \
  >"$scratch/out") || fail "the unpacked program exited with status $?"
{
  sed -n '2,$s/^/Opening URL: /p' examples/websites.txt
  printf '\nCreated By: Quorvane\nContact @ quorvane@example.com\n\nPress any key to continue . . . \n'
} >"$scratch/expected"
cmp -s "$scratch/expected" "$scratch/out" || fail "the unpacked program wrote: $(cat "$scratch/out")"
[ "$(cat "$scratch/opened" 2>/dev/null)" = "$(sed -n '2,$s/^/1:/p' examples/websites.txt)" ] ||
  fail "the opener was not handed each entry once, in order: $(cat "$scratch/opened" 2>/dev/null)"

if [ -n "$arch" ]; then
  bash tests/reproducible.sh --against "build/$preset" "$preset" bin/launcher '*.deb' || status=1
fi
[ $status = 0 ] && echo "ok: $package: fields, files, lintian and a run of the unpacked program"
exit $status
