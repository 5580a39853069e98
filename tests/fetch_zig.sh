#!/usr/bin/env bash
# Makes Zig ready in the user's cache folder (scripts/fetch-zig), then checks that a half-made
# entry, as an interrupted run leaves it, is made again rather than used: in a scratch cache
# folder, a Zig folder without its "ready" file, whose zig even answers the right version.
# Usage: fetch_zig.sh   (run from the source folder)
set -euo pipefail
bin=$(scripts/fetch-zig)
name=$(basename "$(dirname "$bin")")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/launcher/$name/package" "$scratch/launcher/$name/bin"
printf '#!/bin/sh\necho 0.11.0\n' >"$scratch/launcher/$name/package/zig"
chmod +x "$scratch/launcher/$name/package/zig"
remade=$(XDG_CACHE_HOME=$scratch scripts/fetch-zig)
if [ -f "$remade/../ready" ] && "$remade/x86_64-linux-musl-cc" --version | grep -q clang; then
  echo "ok: Zig is ready in $(dirname "$bin"), and a half-made entry is made again"
else
  echo "FAIL: the half-made Zig entry in $scratch was used, not made again"
  exit 1
fi
