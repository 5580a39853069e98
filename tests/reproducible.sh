#!/usr/bin/env bash
# Builds one configure preset twice, in two scratch folders with different names, packages
# each, and checks that the program and the package are the same to the byte.
# Usage: reproducible.sh PRESET FILE...   (run from the source folder; each FILE is a path in
# the build folder, and may be a pattern such as '*.deb')
set -euo pipefail
preset=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for build in "$scratch/first" "$scratch/second-build"; do
  { cmake --preset "$preset" -B "$build" -DLAUNCHER_TESTS=OFF &&
    cmake --build "$build" && (cd "$build" && cpack); } >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; exit 1; }
  # A second apart, so that anything dated from the clock would differ.
  sleep 1
done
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
