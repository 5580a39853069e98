#!/usr/bin/env bash
# The bounds as the documents state them, against the constants that keep them: every phrase
# below must stand in its document at least once, and each time with the constant's number.
# The documents made at build time take the numbers from the constants themselves
# (cmake/bounds.cmake); the built manual page is checked as well, to show that they did.
# Usage: doc_figures.sh SOURCE_FOLDER BUILT_MANUAL_PAGE
set -euo pipefail
source=$1 manual=$2

# The constant NAME of launcher/HEADER, divided by UNIT.
constant() {
  local value
  value=$(sed -n "s/.*$2 = \([0-9]*\);.*/\1/p" "$source/launcher/$1")
  [ -n "$value" ] || { echo "FAIL: $2 not found in launcher/$1"; exit 1; }
  echo $((value / $3))
}
limit=$(constant run.h kHandoverLimitMilliseconds 1000)
starting=$(constant run.h kStartingLimitMilliseconds 1000)
longest_key=$(constant key_wait_posix.h kLongestKeyMilliseconds 1000)
key_quiet=$(constant key_wait_posix.h kQuietMilliseconds 1)

failures=0
# check FILE NUMBER PHRASE: PHRASE, an extended regular expression in which # stands for the
# number, is in FILE, and every time with NUMBER.
check() {
  local file=$1 number=$2 phrase=$3 found
  # Line ends and runs of spaces as one space, so that a phrase may run across lines.
  found=$(tr '\n' ' ' <"$file" | tr -s ' ' | grep -oE "${phrase//\#/[0-9]+}" | grep -oE '[0-9]+' | sort -u |
    tr '\n' ' ') || true
  if [ "$found" != "$number " ]; then
    echo "FAIL: ${file#"$source"/}: \"$phrase\" should say $number, says: ${found:-nothing}"
    failures=$((failures + 1))
  fi
}

readme=$source/README.md design=$source/doc/design.md
check "$readme" "$limit" 'at most # seconds'
check "$readme" "$starting" '# for a program still starting'
check "$readme" "$starting" 'costs the first entry # seconds'
check "$design" "$limit" 'Past the #-second bound'
check "$design" "$starting" 'At # seconds in all'
check "$design" "$limit" 'before the next, at most # s'
check "$design" "$limit" '# s is what Python'
check "$design" "$starting" 'Up to # s for a program still starting'
check "$design" "$limit" 'far longer than # s'
check "$design" "$starting" '# s covers the slowest'
check "$design" "$key_quiet" 'quiet for # ms'
check "$design" "$longest_key" 'The cap is # s'
check "$manual" "$limit" 'handed the entry over \(at most # seconds'
check "$manual" "$starting" 'or up to # while a program'
check "$manual" "$limit" 'It waits at most # seconds for this'
check "$manual" "$starting" 'up to # seconds in all'
check "$manual" "$limit" 'the bound stays # seconds'
check "$manual" "$longest_key" 'for at most # seconds, so a key'
check "$manual" "$key_quiet" 'quiet for # milliseconds'
if grep -n '@[A-Z_]*@' "$manual"; then
  echo "FAIL: the built manual page keeps a name that was not replaced"
  failures=$((failures + 1))
fi
[ "$failures" = 0 ] || exit 1
echo "the documents state the constants' bounds: ${limit} s, ${starting} s, the key's" \
  "${longest_key} s and ${key_quiet} ms"
