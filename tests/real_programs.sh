#!/usr/bin/env bash
# Runs a launcher on lists of documents that real programs open, as a user's desktop would: an
# X display with a window manager (openbox), a private session bus, a private home whose
# mimeapps.list names the programs, the system's xdg-open, and a web server on 127.0.0.1. Two
# cases, each with delay 0 and every program closed:
#   splash:  a picture for GIMP, a text file for xmore and a web page for Chromium. GIMP shows
#            a splash screen seconds before its main window, and a wait that ended at the
#            splash let the later entries' programs come up before it. The programs' main
#            windows must come up in list order.
#   unnamed: three pictures for mupdf, which names no process in its windows (no _NET_WM_PID)
#            and goes quiet once it shows them. Each entry's wait must end within a second of
#            its window, not at the 5-second bound;
#   tray:    two addresses of a scheme that parcellite takes, a clipboard manager that shows
#            only a tray icon (with no tray, its icon's window waits unmapped). It stays
#            connected to the display with no main window, which alone would hold the first
#            entry to the 30-second bound; its icon must end the wait before the 5-second one.
# A watcher reads the manager's client list every tenth of a second and dates each window as
# it comes.
#
# Measured on this kind of machine (2 cores): GIMP's first start in a new home showed its
# splash at 1.5 s and its main window at 11.2 s; once its caches are made (the test makes them
# first, in batch mode, as any second start finds them), 2.1 s and 6.4 s.
# Usage: real_programs.sh COMMAND...   (COMMAND runs the launcher)
set -u
here=$(cd "$(dirname "$0")" && pwd)

. "$here/script_cases.sh"
. "$here/desktop_support.sh"
need_tools "real programs test" Xvfb openbox dbus-daemon python3 xdg-open file xprop gimp-2.10 \
  mupdf xmore chromium parcellite
trap 'end_all; rm -rf "$tmp"' EXIT

start_xvfb || { fail "Xvfb did not start" && exit 1; }
make_desktop
# Not marked: the manager stays while the programs of each case are ended.
DISPLAY=$display openbox >/dev/null 2>&1 &
pids+=($!)
dbus-daemon --session --nofork --address="unix:path=$tmp/bus" >/dev/null 2>&1 &
pids+=($!)
python3 "$here/http_recorder.py" "$tmp/requests" "$tmp/port" &
pids+=($!)
desktop_started() {
  [ -S "$tmp/bus" ] && [ -s "$tmp/port" ] &&
    DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window
}
eventually 20 desktop_started ||
  { fail "the window manager, the session bus or the web server did not start" && exit 1; }
site=http://127.0.0.1:$(cat "$tmp/port")

# The documents: small pictures (PNG, made here) and a text file.
mkdir -p "$tmp/files"
python3 - "$tmp/files" <<'PYTHON'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + b"\xc0\x40\x20" * 64 for _ in range(64))
picture = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 64, 64, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
for name in ("splash.png", "one.png", "two.png", "three.png"):
    open(f"{sys.argv[1]}/{name}", "wb").write(picture)
open(f"{sys.argv[1]}/notes.txt", "w").write("notes\n")
PYTHON
desktop_entry "$tmp/data" launcher-test-text "xmore %f" text/plain
desktop_entry "$tmp/data" launcher-test-browser "$(chromium_command "$tmp/profile")" \
  x-scheme-handler/http x-scheme-handler/https

# Dates each window that the manager comes to manage, as "TIME WINDOW CLASS KIND" lines in
# $tmp/windows: KIND is "main" for an ordinary window or a dialog (the first type the window
# gives, or none), and "other" for the rest, a splash screen among them.
watch_windows() {
  local window seen=" " facts class kind
  while :; do
    for window in $(DISPLAY=$display xprop -root _NET_CLIENT_LIST 2>/dev/null |
      grep -o '0x[0-9a-f]*'); do
      case $seen in *" $window "*) continue ;; esac
      seen+="$window "
      facts=$(DISPLAY=$display xprop -id "$window" WM_CLASS _NET_WM_WINDOW_TYPE 2>/dev/null)
      # The class, not the instance name: Chromium's names its profile.
      class=$(sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)".*/\1/p' <<<"$facts")
      kind=other
      sed -n 's/^_NET_WM_WINDOW_TYPE(ATOM) = \([A-Z_]*\).*/\1/p' <<<"$facts" |
        grep -qvx -e _NET_WM_WINDOW_TYPE_NORMAL -e _NET_WM_WINDOW_TYPE_DIALOG || kind=main
      echo "$(date +%s.%N) $window ${class:-none} $kind" >>"$tmp/windows"
    done
    sleep 0.1
  done
}
watch_windows &
pids+=($!)

# The programs whose main windows have come up, each once, in the order they came.
main_windows() {
  awk '$4 == "main" && !seen[$3]++ { print $3 }' "$tmp/windows" 2>/dev/null
}
# The times at which the main windows of class $1 came up, in order.
window_times() { awk -v class="$1" '$4 == "main" && $3 == class { print $1 }' "$tmp/windows"; }
# True once $2 main windows of class $1 have come up.
windows_at_least() { [ "$(window_times "$1" | wc -l)" -ge "$2" ]; }

# Runs the launcher (the command after $1) on the entries in $tmp/work/websites.txt, in the
# case $1, and checks its output.
run_list() {
  local name=$1
  shift
  : >"$tmp/openers"
  : >"$tmp/windows"
  (cd "$tmp/work" && desktop_path="$tmp/shim:/usr/bin:/bin" in_desktop timeout 300 "$@" \
    </dev/null >"$tmp/out" 2>"$tmp/err")
  local status=$?
  [ "$status" = 0 ] || fail "$name: exit status $status: $(cat "$tmp/err")"
  local expected
  expected=$(tail -n +2 "$tmp/work/websites.txt" | sed 's/^/Opening URL: /')
  [ "$(grep '^Opening URL: ' "$tmp/out")" = "$expected" ] ||
    fail "$name: the launcher wrote $(cat "$tmp/out")"
}

# The splash case. GIMP's caches are made first, as a user's second start finds them.
in_desktop timeout 300 gimp-2.10 -i -b '(gimp-quit 0)' </dev/null >/dev/null 2>&1 ||
  fail "GIMP did not start in batch mode"
default_applications "$tmp/config" image/png=gimp text/plain=launcher-test-text \
  x-scheme-handler/http=launcher-test-browser x-scheme-handler/https=launcher-test-browser
printf '0\n%s\n%s\n%s\n' "$tmp/files/splash.png" "$tmp/files/notes.txt" "$site/splash/1" \
  >"$tmp/work/websites.txt"
run_list splash "$@"
all_main_windows() { [ "$(main_windows | wc -l)" -ge 3 ]; }
eventually 120 all_main_windows
got=$(main_windows | tr '\n' ' ')
# GIMP's class carries its version.
case $got in
"Gimp"*" XMore Chromium ") ;;
*) fail "splash: the main windows came up in the order '$got', not GIMP's, xmore's, Chromium's" ;;
esac
# What came when, from the first entry's request on.
from=$(head -n 1 "$tmp/openers" | cut -d' ' -f1)
echo "case splash: entries opened at" \
  "$(awk -v from="$from" '{ printf "%.1f s ", $1 - from }' "$tmp/openers")"
awk -v from="$from" '{ printf "case splash: %.1f s: a window of %s (%s)\n", $1 - from, $3, $4 }' \
  "$tmp/windows"
end_marked

# The unnamed case.
default_applications "$tmp/config" image/png=mupdf
printf '0\n%s\n%s\n%s\n' "$tmp/files/one.png" "$tmp/files/two.png" "$tmp/files/three.png" \
  >"$tmp/work/websites.txt"
run_list unnamed "$@"
eventually 60 windows_at_least MuPDF 3 || fail "unnamed: mupdf did not show three windows"
# An entry's wait ends when the next entry's opener starts.
mapfile -t shown < <(window_times MuPDF)
mapfile -t opened < <(cut -d' ' -f1 "$tmp/openers")
for i in 0 1; do
  awk -v from="${opened[i]:-0}" -v shown="${shown[i]:-0}" -v next_one="${opened[i + 1]:-0}" \
    -v entry=$((i + 1)) 'BEGIN { printf "case unnamed: entry %d: its window at %.1f s, the next" \
    " entry at %.1f s\n", entry, shown - from, next_one - from }'
  awk -v shown="${shown[i]:-}" -v next_one="${opened[i + 1]:-}" \
    'BEGIN { exit !(shown != "" && next_one != "" && next_one <= shown + 1) }' ||
    fail "unnamed: entry $((i + 1))'s wait did not end within a second of its window"
done
end_marked

# The tray case.
desktop_entry "$tmp/data" launcher-test-tray "parcellite %u" x-scheme-handler/launcher-tray
default_applications "$tmp/config" x-scheme-handler/launcher-tray=launcher-test-tray
printf '0\nlauncher-tray:one\nlauncher-tray:two\n' >"$tmp/work/websites.txt"
run_list tray "$@"
mapfile -t opened < <(cut -d' ' -f1 "$tmp/openers")
tray_wait=$(awk -v from="${opened[0]:-0}" -v next_one="${opened[1]:-0}" \
  'BEGIN { printf "%.1f", next_one - from }')
echo "case tray: the first entry's wait $tray_wait s"
awk -v wait="$tray_wait" 'BEGIN { exit !(wait > 0 && wait < 5) }' ||
  fail "tray: the first entry's wait of $tray_wait s did not end at parcellite's tray icon"
end_marked

report "real programs" \
  "GIMP's splash, xmore, mupdf's unnamed windows and a tray icon kept the list's order and pace"
