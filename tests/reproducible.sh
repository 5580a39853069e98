#!/usr/bin/env bash
# Builds one configure preset twice, in two scratch folders with different names, the second
# time under umask 002, packages each, and checks that the program and the package are the
# same to the byte. With --export, both builds are of a source export without git (as
# `git archive` makes it), whose dates then come from doc/changelog.
# Usage: reproducible.sh [--export] PRESET FILE...   (run from the source folder; each FILE is
# a path in the build folder, and may be a pattern such as '*.deb')
set -euo pipefail
source=$PWD
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ "$1" = --export ]; then
  shift
  source=$scratch/export
  mkdir "$source"
  git archive HEAD | tar -x -C "$source"
fi
preset=$1
shift
for build in "$scratch/first" "$scratch/second-build"; do
  umask 022
  [ "$build" = "$scratch/first" ] || umask 002
  { cmake -S "$source" --preset "$preset" -B "$build" -DLAUNCHER_TESTS=OFF &&
    cmake --build "$build" && (cd "$build" && cpack); } >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; exit 1; }
  # A second apart, so that anything dated from the clock would differ.
  sleep 1
done
umask 022
status=0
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
done
exit $status
