#!/usr/bin/env bash
# Makes wine64 run 32-bit Windows programs, in its WoW64 mode, for the 32-bit build's tests:
# Wine's own 32-bit DLLs, taken from Debian's libwine:i386 at exactly the installed
# libwine:amd64 version (downloaded with an apt state of its own and unpacked, never
# installed), a DLL folder for WINEDLLPATH, and a Wine prefix made with it. Everything is kept
# in FOLDER, where a rerun finds it. Last, a 32-bit probe must print its line; where it does
# not, 32-bit programs cannot run here: the script says so in one line and exits with 77, so
# the tests that need them are skipped rather than passed with nothing run.
# Usage: wow64_setup.sh FOLDER PROBE_EXE
set -euo pipefail
folder=$1 probe=$2
wine64=/usr/lib/wine/wine64
dlls=$folder/dlls
prefix=$folder/prefix
mkdir -p "$folder"
rm -f "$folder/ready"

skip() {
  echo "32-bit Windows tests skipped: $*"
  exit 77
}

[ -x "$wine64" ] || skip "$wine64 is missing"
version=$(dpkg-query -W -f='${Version}' libwine:amd64 2>/dev/null) || skip "libwine:amd64 is not installed"

if [ "$(cat "$dlls/version" 2>/dev/null)" != "$version" ]; then
  rm -rf "$dlls" "$prefix" "$folder/apt"
  mkdir -p "$folder/apt/lists/partial" "$folder/apt/cache/archives/partial" "$dlls"
  # The system's own apt configuration and state stay untouched: no i386 architecture is
  # added and nothing is installed.
  apt_options=(-o Dir::State::Lists="$folder/apt/lists" -o Dir::Cache="$folder/apt/cache"
    -o APT::Architectures::=i386 -o Debug::NoLocking=1)
  apt-get "${apt_options[@]}" update >"$folder/apt.log" 2>&1 ||
    skip "apt-get could not read the i386 package lists ($folder/apt.log)"
  (cd "$folder/apt" && apt-get "${apt_options[@]}" download "libwine:i386=$version") \
    >>"$folder/apt.log" 2>&1 || skip "libwine:i386=$version could not be downloaded ($folder/apt.log)"
  dpkg-deb --fsys-tarfile "$folder"/apt/libwine_*_i386.deb |
    tar -x -C "$dlls" --strip-components=5 ./usr/lib/i386-linux-gnu/wine/i386-windows
  # Without the 64-bit Unix side beside them, ws2_32 fails in the 32-bit winebrowser and no
  # address reaches xdg-open.
  ln -s /usr/lib/x86_64-linux-gnu/wine/x86_64-unix "$dlls/x86_64-unix"
  rm -rf "$folder/apt"
  echo "$version" >"$dlls/version"
fi
[ -d "$dlls/i386-windows" ] || skip "no 32-bit DLLs were unpacked into $dlls"

export WINEDLLPATH=$dlls WINEPREFIX=$prefix WINEDEBUG=-all
# A prefix made without WINEDLLPATH cannot load the 32-bit kernel32, and cannot be repaired.
[ -f "$prefix/system.reg" ] || "$wine64" wineboot --init >"$folder/wineboot.log" 2>&1 ||
  skip "wineboot failed ($folder/wineboot.log)"

# Stock wine64 runs a 32-bit program as a silent exit 0, so only the probe's line counts.
output=$("$wine64" "$probe" 2>/dev/null | tr -d '\r') || true
[ "$output" = "32-bit probe ran" ] || skip "a 32-bit program does not run under $wine64 here (WoW64 also needs the kernel to run 32-bit code)"
touch "$folder/ready"
echo "32-bit Windows programs run under $wine64 with the DLLs in $dlls"
