#!/usr/bin/env bash
# Runs a launcher on a list with the system's real xdg-open, in a desktop made for the test: a
# temporary home whose mimeapps.list makes a recording handler the default for web addresses
# and for text documents, and DISPLAY set to a display nobody serves (xdg-open looks for a
# desktop's handlers only when a display is set). No browser starts. Checks that each entry
# reaches the handler intact.
# Usage: real_opener.sh urls|urls-and-documents COMMAND...   (COMMAND runs the launcher)
set -u
what=$1
shift
. "$(dirname "$0")/script_cases.sh"

mkdir -p "$tmp/home" "$tmp/config" "$tmp/data/applications" "$tmp/empty" "$tmp/records" \
  "$tmp/work" "$tmp/documents"
record_command "$tmp/record" "$tmp/records"
default_application "$tmp/config" "$tmp/data" launcher-test-recorder "$tmp/record %u" \
  x-scheme-handler/http x-scheme-handler/https text/plain

entries=("https://example.com/search?q=a&b=c#part" "https://de.wikipedia.org/wiki/K$(printf '\303\266')ln")
if [ "$what" = urls-and-documents ]; then
  printf 'notes\n' >"$tmp/documents/my notes.txt"
  entries+=("$tmp/documents/my notes.txt")
fi
{ printf '0\r\n'; printf '%s\r\n' "${entries[@]}"; } >"$tmp/work/websites.txt"

# Nothing of the machine's own desktop: no BROWSER, no desktop session, no system handlers.
(cd "$tmp/work" && env -i PATH=/usr/bin:/bin HOME="$tmp/home" LC_ALL=C.UTF-8 DISPLAY=:97 \
  XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_DATA_DIRS="$tmp/empty" \
  XDG_CONFIG_DIRS="$tmp/empty" "$@" </dev/null >"$tmp/out" 2>"$tmp/err")
status=$?
[ "$status" = 0 ] || fail "exit status $status: $(cat "$tmp/out" "$tmp/err")"

eventually 30 records_at_least "$tmp/records" "${#entries[@]}"
got=$(for record in "$tmp"/records/*.rec; do cat "$record"; echo; done | sort)
expected=$(printf '%s\n' "${entries[@]}" | sort)
[ "$got" = "$expected" ] || fail "the handler got
$got
not
$expected"

report "real opener" "every entry reached the handler intact"
