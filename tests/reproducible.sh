#!/usr/bin/env bash
# Builds one configure preset twice, in two scratch folders with different names, the second
# time under umask 077, packages each, and checks that the program and the package are the
# same to the byte. With --export, both builds are of a source export without git (as
# `git archive` makes it), whose dates then come from doc/changelog.
# With --against FOLDER, each file is also compared with its copy in that build folder, made
# earlier (for the Zig builds: perhaps while Zig's cache was cold, where these two are warm).
# Usage: reproducible.sh [--export] [--against FOLDER] PRESET FILE...   (run from the source
# folder; each FILE is a path in the build folder, and may be a pattern such as '*.deb')
set -euo pipefail
source=$PWD
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
against=""
if [ "$1" = --against ]; then
  against=$(cd "$2" && pwd)
  shift 2
fi
exported=false
if [ "$1" = --export ]; then
  shift
  exported=true
  # Unpacked inside a work tree of another project, whose last commit is not the export's.
  git init -q "$scratch"
  git -C "$scratch" -c user.name=other -c user.email=other@example.com commit -q --allow-empty \
    --date=@1000000000 -m other
  source=$scratch/export
  mkdir "$source"
  git archive HEAD | tar -x -C "$source"
fi
preset=$1
shift
for build in "$scratch/first" "$scratch/second-build"; do
  umask 022
  [ "$build" = "$scratch/first" ] || umask 077
  { cmake -S "$source" --preset "$preset" -B "$build" -DLAUNCHER_TESTS=OFF &&
    cmake --build "$build" && (cd "$build" && cpack); } >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; exit 1; }
  # A second apart, so that anything dated from the clock would differ.
  sleep 1
done
umask 022
status=0
if $exported; then
  trailer=$(grep -m 1 '^ -- .*  ' doc/changelog | sed 's/^ -- .*  //')
  dated=$(grep -o '"[0-9][0-9]*"' "$scratch/first/cpack-options.cmake" | head -n 1 | tr -d '"')
  if [ "$dated" = "$(date -u -d "$trailer" +%s)" ]; then
    echo "ok: $preset: the export is dated from doc/changelog, not from the work tree around it"
  else
    echo "FAIL: $preset: the export is dated $dated, not from doc/changelog ($trailer)"
    status=1
  fi
fi
for pattern in "$@"; do
  # shellcheck disable=SC2086 # the pattern is meant to be expanded in each folder
  first=$(cd "$scratch/first" && ls -d $pattern) second=$(cd "$scratch/second-build" && ls -d $pattern)
  if [ "$first" != "$second" ]; then
    echo "FAIL: $preset: '$pattern' names '$first' in one build and '$second' in the other"
    status=1
  elif cmp "$scratch/first/$first" "$scratch/second-build/$second"; then
    echo "ok: $preset: $first is the same in both builds ($(sha256sum <"$scratch/first/$first" | cut -c1-16))"
  else
    echo "FAIL: $preset: $first differs between the two builds"
    status=1
  fi
  if [ -n "$against" ]; then
    if cmp "$scratch/first/$first" "$against/$first"; then
      echo "ok: $preset: $first is the same as in $against"
    else
      echo "FAIL: $preset: $first differs from the one in $against"
      status=1
    fi
  fi
done
exit $status
