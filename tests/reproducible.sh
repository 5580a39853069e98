#!/usr/bin/env bash
# Builds one configure preset twice, in two scratch folders with different names, the second
# time under umask 077, packages each, and checks that the program and the package are the
# same to the byte. With --export, both builds are of a source export without git (as
# `git archive` makes it), whose dates then come from doc/changelog.
# With --against FOLDER, a build folder of the preset made earlier (by its workflow, under the
# usual umask; for the Zig builds perhaps while Zig's cache was cold), it is built only once
# more, under umask 077, and compared with that folder's files.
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
builds=("$scratch/first" "$scratch/second-build")
[ -z "$against" ] || builds=("$scratch/second-build")
for build in "${builds[@]}"; do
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
  dated=$(grep -o '"[0-9][0-9]*"' "$scratch/second-build/cpack-options.cmake" | head -n 1 | tr -d '"')
  if [ "$dated" = "$(date -u -d "$trailer" +%s)" ]; then
    echo "ok: $preset: the export is dated from doc/changelog, not from the work tree around it"
  else
    echo "FAIL: $preset: the export is dated $dated, not from doc/changelog ($trailer)"
    status=1
  fi
fi
# The builds to compare: the two made here, or the one made here and the earlier one.
first=$scratch/first
[ -z "$against" ] || first=$against
for pattern in "$@"; do
  # shellcheck disable=SC2086 # the pattern is meant to be expanded in each folder
  one=$(cd "$first" && ls -d $pattern) other=$(cd "$scratch/second-build" && ls -d $pattern)
  if [ "$one" != "$other" ]; then
    echo "FAIL: $preset: '$pattern' names '$one' in one build and '$other' in the other"
    status=1
  elif cmp "$first/$one" "$scratch/second-build/$other"; then
    echo "ok: $preset: $one is the same in both builds ($(sha256sum <"$first/$one" | cut -c1-16))"
  else
    echo "FAIL: $preset: $one differs between the two builds"
    status=1
  fi
done
exit $status
