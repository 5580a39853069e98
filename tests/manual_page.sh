#!/usr/bin/env bash
# The manual page as groff reads it: any warning at all fails.
# Usage: manual_page.sh PAGE
set -euo pipefail
warnings=$(groff -t -man -ww -z "$1" 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
