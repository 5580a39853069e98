#!/usr/bin/env bash
# Runs a launcher against a real browser, as a user's desktop would: Xvfb, a private session bus
# (without one even a running Firefox takes no address from its own client), a private home and
# XDG folders whose mimeapps.list makes the browser the default for web addresses, the system's
# xdg-open, and a web server on 127.0.0.1 that logs each request as it arrives. The desktop is
# one of two paths through xdg-open:
#   generic: no desktop that xdg-open knows; it runs the browser's own client and waits for it;
#   gnome:   XDG_CURRENT_DESKTOP=GNOME; xdg-open runs GNOME's opener, `gio open`, which starts
#            the browser's client as a process of its own and ends at once (the path of GNOME,
#            and of the desktops that share it);
#   sway:    the generic path in a Wayland session of a headless sway instead of Xvfb, with the
#            browsers native on Wayland, whose windows the launcher sees through sway's IPC;
#   kwin:    the same in KDE's KWin, whose window management it grants to the launcher's
#            program (COMMAND's first word), as the Debian package's .desktop file does;
#   mutter:  GNOME on Wayland: GNOME's opener path in a headless mutter, whose windows no
#            program but GNOME's shell can see; the launcher sees the browser connect to the
#            address instead;
#   weston:  the generic path in weston, which shows no program its windows either.
# Two cases on each (with LAUNCHER_TEST_BUSY_SESSIONS=N, only a third: the browser closed on a
# machine busy with N busy loops, each in a session of its own, delay 0):
#   closed:  the browser is not running; the first entry starts it, a short delay;
#   running: the browser is already running; delay 0.
# Natively, also with a first page that keeps the browser drawing, in a sandbox, and for
# Firefox, with its own checks of the network sent to the test's web server, and with its
# session bus stalled as the opener starts, as the browser starts and as it takes the second
# address.
# In each, every address must reach the browser once, in list order, and one browser process
# must be left, not a second one stuck on "already running, but is not responding".
#
# A cold browser takes seconds to start, and many more on a loaded machine (doc/design.md has
# the figures), hence the generous deadlines below. Before it was
# relied on, the whole test (both browsers natively, Firefox under Wine) passed 13 times on a
# quiet machine and 10 times in a row beside a parallel sanitizer build (load 2 to 3): the
# closed cases took the launcher 10 to 11 s natively and 31 s under Wine, the running ones 1 to
# 2 s and 15 s. ctest runs it alone, with nothing of its own beside it.
#
# Under Wine the shell's request ends as soon as winebrowser has started xdg-open (it does not
# wait for it), so the launcher's hand-over wait cannot pace the browser there: the Wine cases
# use delays that cover the browser's own start and hand-over.
#
# Every process started here carries LAUNCHER_BROWSER_TEST in its environment (or names the
# test's profile folder) and is ended by its process id at the end, whatever happens.
# Usage: real_browser.sh firefox|chromium native|wine generic|gnome|sway|kwin|mutter|weston
#        COMMAND...
#        (COMMAND runs the launcher)
set -u
browser=$1 mode=$2 desktop=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)

. "$here/script_cases.sh"
. "$here/desktop_support.sh"
case $browser in
firefox) program=firefox-esr ;;
chromium) program=chromium ;;
*) echo "unknown browser $browser" && exit 2 ;;
esac
tools=(Xvfb dbus-daemon python3 xdg-open "$program")
case $desktop in
generic) desktop_settings=() ;;
gnome)
  desktop_settings=(XDG_CURRENT_DESKTOP=GNOME)
  tools+=(gio)
  ;;
sway)
  # A Wayland session of sway's, with no X display: the browsers run natively on Wayland.
  desktop_settings=(XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland MOZ_ENABLE_WAYLAND=1)
  tools+=(sway unshare)
  ;;
kwin)
  # The same in KWin; xdg-open's own path for KDE needs KDE's opener, so it is the generic one.
  desktop_settings=(XDG_SESSION_TYPE=wayland MOZ_ENABLE_WAYLAND=1)
  tools+=(kwin_wayland dbus-run-session)
  ;;
mutter)
  desktop_settings=(XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland MOZ_ENABLE_WAYLAND=1)
  tools+=(mutter gio dbus-run-session)
  ;;
weston)
  desktop_settings=(XDG_SESSION_TYPE=wayland MOZ_ENABLE_WAYLAND=1)
  tools+=(weston)
  ;;
*) echo "unknown desktop $desktop" && exit 2 ;;
esac
need_tools "real browser test" "${tools[@]}"
if [ "$desktop" = sway ] && [ "$(id -u)" -eq 0 ] &&
  ! unshare --user --map-user=65534 --map-group=65534 true 2>/dev/null; then
  echo "real browser test skipped: sway refuses to run as root, and no user namespace" \
    "may be made here"
  exit 77
fi
trap 'end_all; rm -rf "$tmp"' EXIT

# The desktop.
make_desktop
if [ "$desktop" = sway ]; then
  display=""
  start_sway || { fail "sway did not start: $(tail -n 5 "$tmp/sway.log")" && exit 1; }
  desktop_settings+=(WAYLAND_DISPLAY="$wayland_display" SWAYSOCK="$sway_socket")
elif [ "$desktop" = kwin ]; then
  display=""
  start_kwin "$1" || { fail "KWin did not start: $(tail -n 5 "$tmp/kwin.log")" && exit 1; }
  desktop_settings+=(WAYLAND_DISPLAY="$wayland_display")
elif [ "$desktop" = mutter ] || [ "$desktop" = weston ]; then
  display=""
  "start_$desktop" || { fail "$desktop did not start: $(tail -n 5 "$tmp/$desktop.log")" && exit 1; }
  desktop_settings+=(WAYLAND_DISPLAY="$wayland_display")
else
  start_xvfb || { fail "Xvfb did not start" && exit 1; }
fi
dbus-daemon --session --nofork --address="unix:path=$tmp/bus" >/dev/null 2>&1 &
bus=$!
pids+=($!)
# A muted video for the page that plays one, made here: 2 s of ffmpeg's test pattern, in VP8.
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libvpx -b:v 300k -an \
  "$tmp/clip.webm" || { fail "ffmpeg made no video" && exit 1; }
python3 "$here/http_recorder.py" "$tmp/requests" "$tmp/port" "$tmp/clip.webm" &
pids+=($!)
desktop_started() { [ -S "$tmp/bus" ] && [ -s "$tmp/port" ]; }
eventually 10 desktop_started ||
  { fail "the session bus or the web server did not start" && exit 1; }
site=http://127.0.0.1:$(cat "$tmp/port")
if [ "$browser" = firefox ]; then
  browser_command="firefox-esr --profile PROFILE %u"
  main_process() { [ "$1" = firefox-esr ] && ! grep -qaF -- -contentproc "$2"; }
  # No first-run pages, and nothing sent anywhere but this machine: every address that is not
  # 127.0.0.1 goes to a proxy port on which nothing listens. Firefox counts each end by a signal
  # (as this test ends it) as a crash and after a few offers Troubleshoot Mode instead of
  # starting: max_resumed_crashes -1 keeps it starting. The session is saved every half second
  # (with resume_from_crash), so that the tab strip can be read from it; each case that starts
  # the browser has a profile of its own, so nothing is restored.
  write_profile() {
    cat >"$1/user.js" <<'PREFS'
user_pref("app.normandy.enabled", false);
user_pref("app.update.enabled", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.newtabpage.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.update.enabled", false);
user_pref("browser.sessionstore.interval", 500);
user_pref("browser.sessionstore.resume_from_crash", true);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.startup.page", 0);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("dom.push.enabled", false);
user_pref("extensions.getAddons.cache.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("network.dns.disablePrefetch", true);
user_pref("network.prefetch-next", false);
user_pref("network.proxy.http", "127.0.0.1");
user_pref("network.proxy.http_port", 9);
user_pref("network.proxy.no_proxies_on", "127.0.0.1");
user_pref("network.proxy.ssl", "127.0.0.1");
user_pref("network.proxy.ssl_port", 9);
user_pref("network.proxy.type", 1);
user_pref("network.trr.mode", 5);
user_pref("services.settings.server", "http://127.0.0.1:9/");
user_pref("toolkit.telemetry.enabled", false);
user_pref("toolkit.startup.max_resumed_crashes", -1);
PREFS
  }
else
  write_profile() { :; }
  browser_command=$(chromium_command PROFILE)
  case $desktop in
  sway | kwin | mutter | weston)
    browser_command=${browser_command/ %U/ --ozone-platform=wayland %U}
    ;;
  esac
  main_process() { [ "$1" = chromium ] && ! grep -qaF -- --type= "$2"; }
fi
# Makes a new profile, $tmp/profile-$1, the one that the default browser starts with.
use_profile() {
  profile=$tmp/profile-$1
  mkdir -p "$profile"
  write_profile "$profile"
  default_application "$tmp/config" "$tmp/data" launcher-test-browser \
    "${sandbox:-}${browser_command//PROFILE/$profile}" x-scheme-handler/http \
    x-scheme-handler/https
}
use_profile first

# The paths requested so far that start with $1, in the order they arrived.
requested() { awk -v prefix="$1" 'index($2, prefix) == 1 { print $2 }' "$tmp/requests" 2>/dev/null; }

# True once $2 paths starting with $1 have been requested.
requests_at_least() { [ "$(requested "$1" | wc -l)" -ge "$2" ]; }

# The browser's main processes (its helpers and content processes not counted).
browser_processes() {
  local pid count=0
  for pid in $(marked_processes); do
    main_process "$(cat "/proc/$pid/comm" 2>/dev/null)" "/proc/$pid/cmdline" && count=$((count + 1))
  done
  echo "$count"
}

one_browser_left() { [ "$(browser_processes)" = 1 ]; }

# The addresses of the browser's tabs in the order of its tab strip, window by window: Firefox's
# from the session that it saves every half second, Chromium's from the session file that it
# writes a few seconds after each change (commands of a size, a type and a body: 0 puts a tab
# in a window, 2 gives its place in the strip, 6 a navigation with its address, 16 closes it).
tab_strip() {
  if [ "$browser" = firefox ]; then
    /usr/bin/python3 - "$profile/sessionstore-backups/recovery.jsonlz4" <<'PYTHON'
import json, sys
import lz4.block
try:
    data = open(sys.argv[1], "rb").read()
    # "mozLz40" and a NUL, then an LZ4 block with its size in front.
    session = json.loads(lz4.block.decompress(data[8:]))
except (OSError, ValueError):
    sys.exit(0)
for window in session.get("windows", []):
    for tab in window.get("tabs", []):
        entries = tab.get("entries", [])
        if entries:
            print(entries[tab.get("index", len(entries)) - 1].get("url", ""))
PYTHON
  else
    /usr/bin/python3 - "$profile/Default/Sessions" <<'PYTHON'
import glob, os, struct, sys
files = sorted(glob.glob(os.path.join(sys.argv[1], "Session_*")))
try:
    data = open(files[-1], "rb").read() if files else b""
except OSError:
    sys.exit(0)
if data[:4] != b"SNSS":
    sys.exit(0)
windows, window_of, place_of, address_of, closed = [], {}, {}, {}, set()
at = 8  # after "SNSS" and the format's version
while at + 3 <= len(data):
    size, command = struct.unpack_from("<HB", data, at)
    body = data[at + 3 : at + 2 + size]
    at += 2 + size
    if command == 0 and len(body) >= 8:
        window, tab = struct.unpack_from("<ii", body)
        window_of[tab] = window
        if window not in windows:
            windows.append(window)
    elif command == 2 and len(body) >= 8:
        tab, place = struct.unpack_from("<ii", body)
        place_of[tab] = place
    elif command == 6 and len(body) >= 16:
        # A pickle: its size, then the tab, the navigation's index and the address's length.
        tab, _, length = struct.unpack_from("<iii", body, 4)
        address_of[tab] = body[16 : 16 + length].decode("utf-8", "replace")
    elif command == 16 and len(body) >= 4:
        closed.add(struct.unpack_from("<i", body)[0])
tabs = [tab for tab in place_of if tab in address_of and tab in window_of and tab not in closed]
tabs.sort(key=lambda tab: (windows.index(window_of[tab]), place_of[tab]))
for tab in tabs:
    print(address_of[tab])
PYTHON
  fi
}

# True once the tab strip holds $2 tabs whose addresses start with $1.
tabs_at_least() { [ "$(tab_strip | grep -c "^$1")" -ge "$2" ]; }

# Runs the launcher (the command after $3) on entries $site/$1/1 to $site/$1/$3 with delay $2,
# and checks that the browser asked for each once and shows them in list order: by the order of
# the requests and, for Chromium, its tab strip too, or with order=tabs by the tab strip alone
# (two tabs of Firefox's made in order may load side by side, so their requests arrive in
# either order). With wait_limit=SECONDS, the first entry's
# wait must end within that long after the browser asked for its first page, and with
# not_before=SECONDS not more than that long before it; with
# stalled_entry=N, entry N's wait must last until the stalled session bus answered again.
run_case() {
  local name=$1 delay=$2 count=$3 i expected=() started
  shift 3
  for i in $(seq "$count"); do expected+=("/$name/$i"); done
  { echo "$delay"; printf "$site%s\n" "${expected[@]}"; } >"$tmp/work/websites.txt"
  : >"$tmp/openers"
  started=$SECONDS
  local started_at
  started_at=$(date +%s.%N)
  case_started=$started_at
  (cd "$tmp/work" && desktop_path="$tmp/shim:/usr/bin:/bin" in_desktop timeout 300 "$@" \
    </dev/null >"$tmp/out" 2>"$tmp/err")
  local status=$? took=$((SECONDS - started))
  [ "$status" = 0 ] || fail "$name: exit status $status: $(cat "$tmp/err") $(tail -c 200 "$tmp/out")"
  local echoed
  echoed=$(tr -d '\r' <"$tmp/out" | grep '^Opening URL: ')
  [ "$echoed" = "$(printf "Opening URL: $site%s\n" "${expected[@]}")" ] ||
    fail "$name: the launcher wrote $(cat "$tmp/out")"
  eventually 120 requests_at_least "/$name/" "$count"
  local got shown
  got=$(requested "/$name/")
  [ "$(sort <<<"$got")" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
    fail "$name: the browser asked for
$got
not once each of
$(printf '%s\n' "${expected[@]}")"
  # What the user sees is the tab strip; Chromium's requests must come in order too.
  local orders=requests
  [ "${order:-requests}" = tabs ] && orders=tabs
  [ "$browser" = chromium ] && orders="requests tabs"
  for shown in $orders; do
    if [ "$shown" = tabs ]; then
      eventually 60 tabs_at_least "$site/$name/" "$count"
      got=$(tab_strip | grep "^$site/$name/" | sed "s|^$site||")
    else
      got=$(requested "/$name/")
    fi
    [ "$got" = "$(printf '%s\n' "${expected[@]}")" ] ||
      fail "$name: the browser's $shown hold
$got
not
$(printf '%s\n' "${expected[@]}")"
  done
  # A second browser that could not reach the first stays on its dialog.
  eventually 10 one_browser_left || fail "$name: $(browser_processes) browser processes are left"
  local first wait
  first=$(awk -v prefix="/$name/" -v from="$started_at" \
    'index($2, prefix) == 1 { printf "%.1f", $1 - from; exit }' "$tmp/requests")
  # The first entry's wait ends when the second entry's opener starts.
  wait=$(awk -v from="$started_at" 'NR == 2 { printf "%.1f", $1 - from }' "$tmp/openers")
  echo "case $name ($mode, $desktop, $browser, delay $delay): launcher done in $took s," \
    "first entry's wait $wait s, first address shown after $first s"
  if [ -n "${wait_limit:-}" ] && ! awk -v wait="$wait" -v first="$first" -v limit="$wait_limit" \
    'BEGIN { exit !(wait != "" && wait <= first + limit) }'; then
    fail "$name: the first entry's wait of $wait s ended more than $wait_limit s after the" \
      "browser asked for its first page ($first s)"
  fi
  if [ -n "${not_before:-}" ] && ! awk -v wait="$wait" -v first="$first" -v lead="$not_before" \
    'BEGIN { exit !(wait != "" && first != "" && wait >= first - lead) }'; then
    fail "$name: the first entry's wait of $wait s ended more than $not_before s before the" \
      "browser asked for its first page ($first s)"
  fi
  if [ -n "${stalled_entry:-}" ]; then
    local opened resumed
    opened=$(awk -v n="$((stalled_entry + 1))" 'NR == n { print $1 }' "$tmp/openers")
    resumed=$(cat "$tmp/stall-ended" 2>/dev/null)
    awk -v opened="$opened" -v resumed="$resumed" \
      'BEGIN { exit !(opened != "" && resumed != "" && opened + 0 >= resumed + 0) }' ||
      fail "$name: entry $((stalled_entry + 1)) was opened at $opened, before the stalled bus" \
        "answered again at $resumed"
  fi
}

# stall_bus_now SECONDS: stops the session bus for SECONDS from now on, so that the opener's own
# call to it (xdg-open's generic path asks whether GNOME's session runs) waits first: the first
# start of $tmp/stall-bus is this one, and no later start stalls it again.
stall_bus_now() { stall_bus_at 1 "$1" && "$tmp/stall-bus" true; }

# stall_bus_at N SECONDS: the N-th start of the browser's command from now on (the browser, or
# its client for an address) stops the session bus for SECONDS, as a busy login can hold it; the
# command then starts and calls the bus, and waits asleep, using no CPU time. Needs the browser's
# desktop entry made with sandbox=$tmp/stall-bus before it.
stall_bus_at() {
  echo "$1 $2" >"$tmp/stall"
  rm -f "$tmp/stall-calls" "$tmp/stall-ended"
}
cat >"$tmp/stall-bus" <<STALL
#!/bin/sh
read -r at seconds <"$tmp/stall" || exec "\$@"
calls=\$((\$(cat "$tmp/stall-calls" 2>/dev/null || echo 0) + 1))
echo "\$calls" >"$tmp/stall-calls"
if [ "\$calls" = "\$at" ]; then
  kill -STOP $bus
  # Out of the entry's group, which it would otherwise keep; the time is written first, so that
  # nothing the bus's answer lets go comes before it.
  setsid sh -c "sleep \$seconds; date +%s.%N >'$tmp/stall-ended'; kill -CONT $bus" \
    </dev/null >/dev/null 2>&1 &
fi
exec "\$@"
STALL
chmod +x "$tmp/stall-bus"

# Ends the browser, and makes a new profile for the next case's start.
restart_browser_as() {
  end_marked
  use_profile "$1"
}

# In Firefox, tabs made in order may load side by side: their order is its tab strip's.
closed_order=requests
[ "$browser" = firefox ] && closed_order=tabs

launcher=("$@")
if [ "$mode" = wine ]; then
  closed_delay=10 closed_count=3 running_delay=3
else
  closed_delay=1 closed_count=5 running_delay=0
fi

if [ -n "${LAUNCHER_TEST_BUSY_SESSIONS:-}" ]; then
  # Only the closed case, with delay 0, on a machine busy with other programs, each in a session
  # of its own, as at login: the scheduler weighs each session as one, so the browser gets a
  # small share and takes far longer than the hand-over's bound to start.
  busy=()
  for _ in $(seq "$LAUNCHER_TEST_BUSY_SESSIONS"); do
    in_desktop setsid sh -c 'while :; do :; done' </dev/null >/dev/null 2>&1 &
    busy+=($!)
  done
  pids+=("${busy[@]}")
  order=$closed_order run_case busy 0 5 "${launcher[@]}"
  # A first page that keeps the browser drawing, so that it never goes quiet.
  restart_browser_as busyanimated
  order=$closed_order wait_limit=1.5 run_case busyanimated 0 5 "${launcher[@]}"
  kill "${busy[@]}" 2>/dev/null
  report "real browser" "every address reached $browser, starting on a busy machine, once, in list order"
  exit
fi
run_case closed "$closed_delay" "$closed_count" "${launcher[@]}"
# Still running from the case before; the first address shows it takes addresses.
in_desktop xdg-open "$site/warm" </dev/null >/dev/null 2>&1 &
pids+=($!)
eventually 120 requests_at_least /warm 1
[ "$(requested /warm)" = /warm ] || fail "the running browser took no address"
run_case running "$running_delay" 5 "${launcher[@]}"
if [ "$mode" = native ]; then
  # The browser closed, delay 0, and a first page that keeps it busy drawing: one that animates,
  # one that plays a video. Its window ends the first entry's wait, not its settling.
  for kind in animated video; do
    restart_browser_as "$kind"
    order=$closed_order wait_limit=1 run_case "$kind" 0 5 "${launcher[@]}"
  done
  # The same, with the browser's desktop entry starting it in a process namespace of its own,
  # as Flatpak runs a program: its windows' _NET_WM_PID is then its number inside, and only
  # the X server's record says which process made them.
  if command -v bwrap >/dev/null; then
    sandbox="bwrap --unshare-pid --dev-bind / / --proc /proc "
    restart_browser_as sandboxanimated
    order=$closed_order wait_limit=1 run_case sandboxanimated 0 5 "${launcher[@]}"
    sandbox=""
  else
    echo "sandboxed case skipped: bwrap is not installed (scripts/setup-debian installs it)"
  fi
  # Firefox's own checks of the network (its connectivity service and its captive portal's
  # detection) sent to the entries' host and port, as it starts: the browser's own traffic must
  # not pass for the entry's, and the wait must not end well before its first page.
  if [ "$browser" = firefox ]; then
    restart_browser_as background
    cat >>"$profile/user.js" <<PREFS
user_pref("network.connectivity-service.enabled", true);
user_pref("network.connectivity-service.IPv4.url", "$site/checks/ipv4");
user_pref("network.connectivity-service.IPv6.url", "$site/checks/ipv6");
user_pref("network.captive-portal-service.enabled", true);
user_pref("captivedetect.canonicalURL", "$site/checks/canonical");
PREFS
    order=tabs not_before=0.5 wait_limit=1 run_case background 0 5 "${launcher[@]}"
    # When they came, which the case's figures above are read against.
    echo "Firefox's own checks:" "$(awk -v from="$case_started" \
      'index($2, "/checks/") == 1 { printf "%s at %.1f s; ", $2, $1 - from }' "$tmp/requests")"
  fi
  # xdg-open calls the session bus before it starts the browser, Firefox calls it as it starts
  # and takes each later address through it: a bus that stops answering holds each quiet for as
  # long, the opener before the browser starts, the browser before its window, the second
  # address's client as it hands the address over. The tabs must still come once each, in order.
  if [ "$browser" = firefox ]; then
    sandbox="$tmp/stall-bus "
    restart_browser_as stalledopener
    stall_bus_now 8
    order=tabs stalled_entry=1 run_case stalledopener 0 5 "${launcher[@]}"
    restart_browser_as stalledstart
    stall_bus_at 1 8
    order=tabs stalled_entry=1 run_case stalledstart 0 5 "${launcher[@]}"
    stall_bus_at 2 10
    order=tabs stalled_entry=2 run_case stalledrunning 0 5 "${launcher[@]}"
    kill -CONT "$bus"
    sandbox=""
  fi
fi

report "real browser" "every address reached $browser on the $desktop path once, in list order"
