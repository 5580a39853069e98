#!/usr/bin/env bash
# CONTRIBUTING.md's layout against the tree: its Layout section names every file of launcher/
# and tests/ (in backquotes, whole or without its extension), and every file name it gives in
# backquotes is a file of the source folder.
# Usage: layout.sh SOURCE_FOLDER
set -euo pipefail
source=$1
layout=$(sed -n '/^## Layout/,/^## /p' "$source/CONTRIBUTING.md")
names=$(grep -o '`[^`]*`' <<<"$layout" | tr -d '`' | sort -u)
failures=0
for file in "$source"/launcher/* "$source"/tests/*; do
  name=${file##*/}
  grep -qxF -e "$name" -e "${name%.*}" -e "${name%%.*}" <<<"$names" && continue
  echo "FAIL: CONTRIBUTING.md's layout does not name ${file#"$source"/}"
  failures=$((failures + 1))
done
while read -r name; do
  # Only what has the extension of a file of ours; a path names its file from the source folder.
  [[ $name =~ ^[A-Za-z0-9_./-]+\.(cpp|h|sh|py|txt|in|cmake|svg|ico|manifest|md)$ ]] || continue
  [ -e "$source/$name" ] && continue
  found=$(find "$source" -path "$source/build" -prune -o -name "${name##*/}" -print -quit)
  [ -n "$found" ] && continue
  echo "FAIL: CONTRIBUTING.md's layout names $name, which is not in the tree"
  failures=$((failures + 1))
done <<<"$names"
[ "$failures" -eq 0 ] && echo "the layout names every file of launcher/ and tests/, and no other"
[ "$failures" -eq 0 ]
