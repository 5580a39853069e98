#!/usr/bin/env bash
# Runs a launcher on two documents that LibreOffice Writer opens, natively on Wayland in KDE's
# KWin (which grants its window management to the launcher's program, COMMAND's first word, as
# the Debian package's .desktop file does), as a user's desktop would: a private session bus,
# home and XDG folders whose mimeapps.list makes Writer the default for OpenDocument text, and
# the system's xdg-open. LibreOffice shows a splash screen that KWin tells of as of an ordinary
# window, so that only the document taken says that the first entry has reached it. Two
# cases, each with delay 0 and LibreOffice closed: its first start with a new profile, and a
# start with the profile kept. In each, LibreOffice must take the documents in list order, and
# the first entry's wait must end once it has taken the first (within a second), not at its
# splash screen. Which process holds which document comes from /proc, looked at every 20 ms.
# Usage: real_documents.sh COMMAND...   (COMMAND runs the launcher)
set -u
here=$(cd "$(dirname "$0")" && pwd)

. "$here/script_cases.sh"
. "$here/desktop_support.sh"
need_tools "real documents test" kwin_wayland dbus-run-session dbus-daemon python3 xdg-open \
  soffice
trap 'end_all; rm -rf "$tmp"' EXIT
launcher=("$@")

make_desktop
display=""
start_kwin "$1" || { fail "KWin did not start: $(tail -n 5 "$tmp/kwin.log")" && exit 1; }
desktop_settings=(XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY="$wayland_display"
  SAL_USE_VCLPLUGIN=gtk3 GDK_BACKEND=wayland)
dbus-daemon --session --nofork --address="unix:path=$tmp/bus" >/dev/null 2>&1 &
pids+=($!)
eventually 10 test -S "$tmp/bus" || { fail "the session bus did not start" && exit 1; }

# The documents, made here by LibreOffice itself, headless, with a profile of their own.
mkdir -p "$tmp/documents"
for name in first second; do printf 'The %s document.\n' "$name" >"$tmp/documents/$name.txt"; done
HOME="$tmp/home" soffice -env:UserInstallation="file://$tmp/convert-profile" --headless \
  --convert-to odt --outdir "$tmp/documents" "$tmp/documents/first.txt" \
  "$tmp/documents/second.txt" >"$tmp/convert.log" 2>&1
for name in first second; do
  [ -s "$tmp/documents/$name.odt" ] ||
    { fail "LibreOffice made no document: $(tail -n 3 "$tmp/convert.log")" && exit 1; }
done
# --norestore: a LibreOffice ended by a signal offers to recover its documents at its next start.
default_application "$tmp/config" "$tmp/data" launcher-test-writer \
  "libreoffice -env:UserInstallation=file://$tmp/profile --norestore --writer %U" \
  application/vnd.oasis.opendocument.text

# Prints, once both documents have been held to the end or 60 s have passed, when a process
# began to hold each of the files $@ open for good: its seconds since the epoch, or "-".
watch_holders() {
  python3 - "$@" <<'PYTHON'
import os, sys, time
files = sys.argv[1:]
held_since = dict.fromkeys(files)
end = time.time() + 60
while time.time() < end:
    open_now = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    open_now.add(os.readlink(f"/proc/{pid}/fd/{fd}"))
                except OSError:
                    pass
        except OSError:
            pass
    now = time.time()
    for file in files:
        if file not in open_now:
            held_since[file] = None
        elif held_since[file] is None:
            held_since[file] = now
    # Held for two seconds: taken for good.
    if all(since is not None and now - since > 2 for since in held_since.values()):
        break
    time.sleep(0.02)
print(" ".join("-" if since is None else "%.3f" % since for since in held_since.values()))
PYTHON
}

# run_case NAME: runs the launcher on the two documents, delay 0, and checks the order in which
# LibreOffice took them and when the first entry's wait ended; then ends LibreOffice.
run_case() {
  local name=$1 first=$tmp/documents/first.odt second=$tmp/documents/second.odt
  rm -f "$tmp/documents"/.~lock.*
  printf '0\n%s\n%s\n' "$first" "$second" >"$tmp/work/websites.txt"
  : >"$tmp/openers"
  watch_holders "$first" "$second" >"$tmp/held" &
  local watcher=$! started
  started=$(date +%s.%N)
  (cd "$tmp/work" && desktop_path="$tmp/shim:/usr/bin:/bin" in_desktop timeout 120 \
    "${launcher[@]}" </dev/null >"$tmp/out" 2>"$tmp/err")
  local status=$?
  wait "$watcher"
  [ "$status" = 0 ] || fail "$name: exit status $status: $(cat "$tmp/err")"
  [ "$(tr -d '\r' <"$tmp/out" | grep '^Opening URL: ')" = "$(printf 'Opening URL: %s\n' \
    "$first" "$second")" ] || fail "$name: the launcher wrote $(cat "$tmp/out")"
  local taken_first taken_second wait
  read -r taken_first taken_second <"$tmp/held"
  # The first entry's wait ends when the second entry's opener starts.
  wait=$(awk 'NR == 2 { print $1 }' "$tmp/openers")
  since() { awk -v at="$1" -v from="$started" 'BEGIN { if (at == "" || at == "-") print "-"; else printf "%.2f", at - from }'; }
  echo "case $name: first entry's wait $(since "$wait") s, documents taken at" \
    "$(since "$taken_first") and $(since "$taken_second") s"
  if [ "$taken_first" = - ] || [ "$taken_second" = - ]; then
    fail "$name: LibreOffice did not keep both documents open"
  else
    awk -v a="$taken_first" -v b="$taken_second" 'BEGIN { exit !(a < b) }' ||
      fail "$name: LibreOffice took the second document first"
    # A look or two after the document: the launcher looks every tenth of a second.
    awk -v wait="$wait" -v taken="$taken_first" \
      'BEGIN { exit !(wait != "" && wait >= taken - 0.05 && wait <= taken + 1) }' ||
      fail "$name: the first entry's wait did not end within a second after LibreOffice took" \
        "the first document"
  fi
  end_marked
}

run_case "first start"
run_case "profile kept"
report "real documents" "LibreOffice took both documents in list order on KWin, the first wait ending at the first"
