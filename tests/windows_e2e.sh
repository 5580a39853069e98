#!/usr/bin/env bash
# End-to-end tests of launcher.exe under Wine: the exact console output (with the CRLF line
# ends Windows writes), the exit status, and what the shell's open request starts.
# Usage: windows_e2e.sh LAUNCHER_EXE RECORDER_EXE CONTACT WINE_COMMAND...
set -u
launcher=$1 recorder=$2 contact=$3
shift 3
wine=("$@")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

crlf=$'\r\n'
banner="${crlf}Created By: Quorvane${crlf}Contact @ ${contact}${crlf}${crlf}"
# Wine's command interpreter words its PAUSE prompt like this; with no key to read it ends there.
prompt="Press any key to continue... "
missing="Could not read website file; Are you missing a 'websites.txt' file?${crlf}"

# Wine hands web addresses to the host's xdg-open: this one records what it is given.
mkdir "$tmp/bin" "$tmp/records"
cat >"$tmp/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s' "\$*" >"$tmp/records/\$\$.tmp" && mv "$tmp/records/\$\$.tmp" "$tmp/records/\$\$.rec"
SCRIPT
chmod +x "$tmp/bin/xdg-open"

# Runs launcher.exe in folder $1 with no input; sets $status and leaves its output in $tmp/out.
run_in() {
  (cd "$1" && PATH="$tmp/bin:$PATH" "${wine[@]}" "$launcher" </dev/null >"$tmp/out" 2>"$tmp/err")
  status=$?
}

# Compares $tmp/out with the text $2 for the case named $1.
expect_output() {
  printf '%s' "$2" >"$tmp/expected"
  cmp -s "$tmp/out" "$tmp/expected" ||
    fail "$1: output differs$(printf '\n--- expected\n'; od -c "$tmp/expected"; printf -- '--- got\n'; od -c "$tmp/out")"
}

# Waits up to 30 seconds for the file $1 to appear.
wait_for() {
  for _ in $(seq 300); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

echo "case: a web address and a program path"
# Wine percent-encodes spaces, backticks and '|' in addresses before they reach the host, so
# this one holds only characters that it passes on as they are.
address="https://example.com/path?q=a&b=c;d\$(id)'x'"
mkdir "$tmp/both"
cp "$recorder" "$tmp/both/recorder.exe"
printf '0\r\n%s\r\nrecorder.exe\r\n' "$address" >"$tmp/both/websites.txt"
run_in "$tmp/both"
[ "$status" = 0 ] || fail "web address and program: exit status $status"
expect_output "web address and program" \
  "Opening URL: ${address}${crlf}Opening URL: recorder.exe${crlf}${banner}${prompt}"
wait_for "$tmp/both/recorder-ran.txt" || fail "program entry: recorder.exe was not started"
for _ in $(seq 300); do
  compgen -G "$tmp/records/*.rec" >/dev/null && break
  sleep 0.1
done
records=("$tmp"/records/*.rec)
[ "${#records[@]}" = 1 ] && [ "$(cat "${records[0]}")" = "$address" ] ||
  fail "web address: the opener got '$(cat "$tmp"/records/*.rec 2>/dev/null)'"

echo "case: no list"
mkdir "$tmp/missing"
run_in "$tmp/missing"
[ "$status" = 1 ] || fail "no list: exit status $status"
expect_output "no list" "${missing}${prompt}"

echo "case: the list is a directory"
mkdir -p "$tmp/directory/websites.txt"
run_in "$tmp/directory"
[ "$status" = 1 ] || fail "directory: exit status $status"
expect_output "directory" "${missing}${prompt}"

echo "case: delay 1 after the only entry"
mkdir "$tmp/delay"
printf '1\nrecorder.exe' >"$tmp/delay/websites.txt"
cp "$recorder" "$tmp/delay/recorder.exe"
started=$(date +%s%N)
run_in "$tmp/delay"
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
[ "$status" = 0 ] || fail "delay: exit status $status"
expect_output "delay" "Opening URL: recorder.exe${crlf}${banner}${prompt}"
[ "$elapsed_ms" -ge 1000 ] || fail "delay: the run took only ${elapsed_ms} ms"

if [ "$failures" = 0 ]; then
  echo "windows end-to-end: all cases passed"
else
  echo "windows end-to-end: $failures failures"
fi
[ "$failures" = 0 ]
