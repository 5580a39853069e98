# Sourced by the shell tests: a scratch folder in $tmp, removed when the script exits, and
# `pids`, the helpers started in the background, ended then; fail, which reports a failed case
# and counts it; and report, which ends the script's cases.
tmp=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# report NAME TEXT: says "NAME: TEXT" where every case passed, else how many failed; the
# status is 0 only where every case passed, so a script ends with it.
report() {
  if [ "$failures" = 0 ]; then
    echo "$1: $2"
  else
    echo "$1: $failures failures"
  fi
  [ "$failures" = 0 ]
}

# eventually SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds, for at
# most SECONDS; the status is that of its last run. The limit only keeps a broken case from
# hanging the run: it is no measure of speed, so it is generous.
eventually() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# start_xvfb: starts an X server of the script's own on a free display, kept off the network,
# and sets $display to its name (":N"); fails where it did not start within 10 seconds.
start_xvfb() {
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$tmp/display" >/dev/null 2>&1 &
  pids+=($!)
  eventually 10 test -s "$tmp/display" || return 1
  display=:$(cat "$tmp/display")
}

# record_command PATH FOLDER: writes, at PATH, a command that records its arguments, joined
# by spaces, in FOLDER/PID.rec (written whole, under another name first).
record_command() {
  cat >"$1" <<SCRIPT
#!/bin/sh
printf '%s' "\$*" >"$2/\$\$.tmp" && mv "$2/\$\$.tmp" "$2/\$\$.rec"
SCRIPT
  chmod +x "$1"
}

# records_at_least FOLDER N: true once FOLDER holds N records or more.
records_at_least() {
  [ "$(find "$1" -name '*.rec' | wc -l)" -ge "$2" ]
}

# desktop_entry DATA NAME EXEC TYPE...: makes the application NAME, which runs EXEC and opens
# each TYPE, in the XDG data folder DATA (its .desktop entry).
desktop_entry() {
  local data=$1 name=$2 exec=$3
  shift 3
  mkdir -p "$data/applications"
  {
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nNoDisplay=true\n' "$name" "$exec"
    printf 'MimeType=%s;\n' "$(IFS=';' && echo "$*")"
  } >"$data/applications/$name.desktop"
}

# default_applications CONFIG TYPE=NAME...: makes the application NAME (a .desktop entry's name
# without its suffix) the default for TYPE, for each pair, in the XDG folder CONFIG
# (mimeapps.list), as a desktop's settings would, in place of what was the default.
default_applications() {
  local config=$1 pair
  shift
  mkdir -p "$config"
  {
    echo '[Default Applications]'
    for pair in "$@"; do echo "$pair.desktop"; done
  } >"$config/mimeapps.list"
}

# default_application CONFIG DATA NAME EXEC TYPE...: makes the application NAME, which runs
# EXEC, the default for each TYPE, and for nothing else, in the XDG folders CONFIG and DATA.
default_application() {
  local config=$1 data=$2 name=$3 exec=$4 type pairs=()
  shift 4
  desktop_entry "$data" "$name" "$exec" "$@"
  for type in "$@"; do pairs+=("$type=$name"); done
  default_applications "$config" "${pairs[@]}"
}
