#!/usr/bin/env bash
# End-to-end tests of launcher.exe under Wine: the exact console output (with the CRLF line
# ends Windows writes), the exit status, and what the shell's open request starts.
# Usage: windows_e2e.sh LAUNCHER_EXE RECORDER_EXE STARTER_EXE SLOW_BROWSER_EXE CONTACT \
#          WINESERVER_COMMAND... -- WINE_COMMAND...
set -u
launcher=$1 recorder=$2 starter=$3 slow_browser=$4 contact=$5
shift 5
server=()
while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
  server+=("$1")
  shift
done
shift
wine=("$@")
. "$(dirname "$0")/script_cases.sh"

crlf=$'\r\n'
banner="${crlf}Created By: Quorvane${crlf}Contact @ ${contact}${crlf}${crlf}"
# Wine's command interpreter words its PAUSE prompt like this; with no key to read it ends there.
prompt="Press any key to continue... "
missing="Could not read website file; Are you missing a 'websites.txt' file?${crlf}"

# Wine hands web addresses to the host's xdg-open: this one records what it is given.
mkdir "$tmp/bin" "$tmp/records"
record_command "$tmp/bin/xdg-open" "$tmp/records"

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
wait_for() { eventually 30 test -e "$1"; }

# First, while nothing of the script's own runs in the prefix yet. The shell's error box for
# a request it cannot carry out blocks only where Wine has a display: Wine takes it from the
# first program of its server's life, so the server is ended first and the case's run starts
# the next one. Without a display the box is printed instead, and the case would prove nothing.
echo "case: entries the shell cannot open are skipped, with no box to wait on"
if command -v Xvfb >/dev/null && start_xvfb; then
  folder=$tmp/unopenable
  mkdir "$folder"
  cp "$recorder" "$folder/recorder.exe"
  printf 'no program opens this type' >"$folder/data.zzq"
  # A file that is not there, a type with no program, a scheme with no handler, a program.
  unopenable="nosuch.txt data.zzq nosuchscheme:thing"
  printf '0\r\n%s\r\n%s\r\n%s\r\nrecorder.exe\r\n' $unopenable >"$folder/websites.txt"
  "${server[@]}" -k 2>/dev/null
  # Where a box waits for a click, the run never ends: 60 s is far beyond a run of 2 to 10 s.
  (cd "$folder" && DISPLAY=$display timeout -k 5 60 "${wine[@]}" "$launcher" </dev/null \
    >"$tmp/out" 2>"$tmp/err")
  status=$?
  [ "$status" = 0 ] || fail "unopenable entries: exit status $status (124: timed out)"
  echoes=""
  for entry in $unopenable recorder.exe; do echoes+="Opening URL: ${entry}${crlf}"; done
  expect_output "unopenable entries" "${echoes}${banner}${prompt}"
  wait_for "$folder/recorder-ran.txt" || fail "unopenable entries: recorder.exe was not started"
  "${server[@]}" -k 2>/dev/null
elif [ "${CI:-}" = true ]; then
  fail "unopenable entries: Xvfb did not start (scripts/setup-debian installs it)"
else
  echo "skipped: no Xvfb here, and without a display Wine's error box would not block"
fi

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
eventually 30 records_at_least "$tmp/records" 1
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

# Waits up to 30 seconds for a line matching $2 in the file $1.
wait_for_line() { eventually 30 grep -qs "$2" "$1"; }

# Each entry names a program; the recorders it runs take 1.5 s to end, then one takes longer
# than the launcher waits. Either the entry's program is the recorder ("itself"), or it starts
# the recorder and ends at once, as a browser's own launcher process does ("through a child").
for kind in itself child; do
  echo "case: each request handed over before the next, within the bound: $kind"
  folder=$tmp/handover-$kind
  mkdir "$folder"
  # What the recorder of entry NAME.exe is called.
  suffix=""
  [ "$kind" = child ] && suffix=-child
  for name in first second third; do
    [ "$kind" = child ] && cp "$starter" "$folder/$name.exe"
    cp "$recorder" "$folder/$name$suffix.exe"
  done
  printf '1500' >"$folder/sleep-ms.txt"
  printf '0\r\nfirst.exe\r\nsecond.exe\r\n' >"$folder/websites.txt"
  run_in "$folder"
  [ "$status" = 0 ] || fail "hand-over, $kind: exit status $status"
  expect_output "hand-over, $kind" \
    "Opening URL: first.exe${crlf}Opening URL: second.exe${crlf}${banner}${prompt}"
  order=$(cat "$folder/order.txt" 2>/dev/null)
  first=first$suffix.exe second=second$suffix.exe
  [ "$order" = "$(printf 'start %s\nend %s\nstart %s\nend %s' "$first" "$first" "$second" "$second")" ] ||
    fail "hand-over, $kind: the programs ran in this order: $order"
  rm -f "$folder/order.txt"
  printf '12000' >"$folder/sleep-ms.txt"
  printf '0\r\nthird.exe\r\n' >"$folder/websites.txt"
  started=$(date +%s%N)
  run_in "$folder"
  elapsed_ms=$((($(date +%s%N) - started) / 1000000))
  [ "$status" = 0 ] || fail "hand-over bound, $kind: exit status $status"
  # The launcher went on at its bound of 5 s, and left the program running.
  grep -q "end third$suffix.exe" "$folder/order.txt" &&
    fail "hand-over bound, $kind: the launcher waited ${elapsed_ms} ms, for the program's end"
  [ "$elapsed_ms" -ge 5000 ] ||
    fail "hand-over bound, $kind: the launcher waited only ${elapsed_ms} ms"
  wait_for_line "$folder/order.txt" "end third$suffix.exe" ||
    fail "hand-over bound, $kind: the program did not run to its end"
done

echo "case: a program that is slow to start takes every later entry"
# The first entry starts a GUI program that takes 8 s, longer than the bound, to make its window
# and wait for input; the later ones hand their names to it, or lose them while it starts.
mkdir "$tmp/slow"
for name in first second third; do cp "$slow_browser" "$tmp/slow/$name.exe"; done
printf '8000' >"$tmp/slow/starting-ms.txt"
printf '0\r\nfirst.exe\r\nsecond.exe\r\nthird.exe\r\n' >"$tmp/slow/websites.txt"
run_in "$tmp/slow"
[ "$status" = 0 ] || fail "slow start: exit status $status"
wait_for_line "$tmp/slow/browser.log" "closed first.exe" ||
  fail "slow start: the program did not end: $(cat "$tmp/slow/browser.log" 2>/dev/null)"
shown=$(cat "$tmp/slow/browser.log" 2>/dev/null)
[ "$shown" = "$(printf 'shown first.exe\nshown second.exe\nshown third.exe\nclosed first.exe')" ] ||
  fail "slow start: the program got $shown"

# Waits for the recording opener to have been started once, and checks what it was given.
expect_opened() {
  eventually 30 records_at_least "$tmp/records" 1
  local got
  got=$(cat "$tmp"/records/*.rec 2>/dev/null)
  [ "$got" = "$2" ] || fail "$1: the opener got '$got', not '$2'"
  rm -f "$tmp"/records/*.rec
}

# Notepad saves UTF-8 (with or without a mark), "Unicode" (UTF-16 with a mark) or, before
# Windows 10, the ANSI code page: 1252 in the locale set here.
koeln="https://de.wikipedia.org/wiki/K$(printf '\303\266')ln"
koeln_1252="https://de.wikipedia.org/wiki/K$(printf '\366')ln"
nihon="https://ja.wikipedia.org/wiki/$(printf '\346\227\245\346\234\254')"
mkdir "$tmp/lists"
printf '0\r\n%s\r\n' "$koeln" >"$tmp/lists/utf-8"
printf '\357\273\2771\r\n%s' "$nihon" >"$tmp/lists/utf-8-mark"
printf '0\r\n%s\r\n' "$koeln_1252" >"$tmp/lists/windows-1252"
{ printf '\377\376' && printf '0\r\n%s\r\n' "$nihon" | iconv -f UTF-8 -t UTF-16LE; } \
  >"$tmp/lists/utf-16"
# list file, the echo as redirected output keeps it (UTF-16 lists: in UTF-8), what the opener
# gets (winebrowser hands it on in UTF-8)
rm -f "$tmp"/records/*.rec
encoded_cases=(
  "utf-8|$koeln|$koeln"
  "utf-8-mark|$nihon|$nihon"
  "windows-1252|$koeln_1252|$koeln"
  "utf-16|$nihon|$nihon"
)
for row in "${encoded_cases[@]}"; do
  IFS='|' read -r name echoed address <<<"$row"
  echo "case: a list saved as $name"
  mkdir "$tmp/$name"
  cp "$tmp/lists/$name" "$tmp/$name/websites.txt"
  LC_ALL=C.UTF-8 run_in "$tmp/$name"
  [ "$status" = 0 ] || fail "$name list: exit status $status"
  expect_output "$name list" "Opening URL: ${echoed}${crlf}${banner}${prompt}"
  expect_opened "$name list" "$address"
done

# On a console the echo shows characters, not bytes: script(1) gives the program a terminal,
# which Wine makes its console and shows in UTF-8.
echo "case: the echo on a console, from a UTF-8 and a Windows-1252 list"
if command -v script >/dev/null; then
  command=$(printf '%q ' "${wine[@]}" "$launcher")
  for name in utf-8 windows-1252; do
    (cd "$tmp/$name" && { sleep 2; printf k; } | LC_ALL=C.UTF-8 PATH="$tmp/bin:$PATH" \
      timeout 60 script -qec "$command" /dev/null >"$tmp/console" 2>&1)
    # Wine's console draws with escape sequences, at times between any two characters, and
    # may move the cursor on for a space.
    sed -e 's/\x1b\[1C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$tmp/console" >"$tmp/console.text"
    grep -aqF "Opening URL: $koeln" "$tmp/console.text" ||
      fail "$name list on a console: $(grep -a Opening "$tmp/console.text" | od -c | head -5)"
  done
else
  echo "skipped: no script(1) here to give the program a terminal"
fi

report "windows end-to-end" "all cases passed"
