#!/bin/sh
# Gives every member of each .deb named (debian-binary, control.tar.*, data.tar.*) the mode
# 100644, as dpkg-deb writes them. cpack takes those modes from the umask it runs under, so
# one build would otherwise give other bytes under another umask.
# Usage: deb-member-modes.sh DEB...
set -eu
for deb in "$@"; do
  # An ar archive: an 8-byte magic, then per member a 60-byte header (its mode in bytes 40 to
  # 47, its size in 48 to 57) and its data, padded to an even length.
  offset=8
  total=$(stat -c %s "$deb")
  while [ "$offset" -lt "$total" ]; do
    size=$(dd if="$deb" bs=1 skip=$((offset + 48)) count=10 2>/dev/null | tr -d ' ')
    printf '100644  ' | dd of="$deb" bs=1 seek=$((offset + 40)) conv=notrunc 2>/dev/null
    offset=$((offset + 60 + size + size % 2))
  done
done
