#!/usr/bin/env bash
# Builds the launcher with a contact text full of characters that C++ string literals, CMake
# and shells treat specially, and checks that its banner shows the text byte for byte.
# Usage: contact_build.sh SOURCE_DIR CXX_COMPILER
set -euo pipefail
source_dir=$1 compiler=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
contact='a "quoted" \back\slash\; semi;colon $HOME `tick` %d @LAUNCHER_CONTACT@ caf'$'\xc3\xa9'
cmake -S "$source_dir" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_TESTS=OFF \
  -DCMAKE_CXX_COMPILER="$compiler" -DLAUNCHER_CONTACT="$contact" >"$scratch/log" 2>&1 ||
  { cat "$scratch/log"; exit 1; }
cmake --build "$scratch/build" --target launcher >>"$scratch/log" 2>&1 || { cat "$scratch/log"; exit 1; }
mkdir "$scratch/work"
printf '0\n' >"$scratch/work/websites.txt"
(cd "$scratch/work" && "$scratch/build/bin/launcher" </dev/null >"$scratch/out")
printf '\nCreated By: Quorvane\nContact @ %s\n\nPress any key to continue . . . \n' "$contact" \
  >"$scratch/expected"
if ! cmp -s "$scratch/expected" "$scratch/out"; then
  echo "the banner does not show the contact text as set:"
  diff <(od -c "$scratch/expected") <(od -c "$scratch/out") || true
  exit 1
fi
echo "contact text shown unchanged: $contact"
