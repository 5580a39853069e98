# Sourced, after script_cases.sh, by the tests that run real programs on a desktop made for
# them: processes marked as the test's, ended by their process ids whatever happens; commands
# run in the test's desktop; the launcher's openers seen as they start; Chromium kept off the
# network.

# need_tools TEST TOOL...: ends the script as skipped (status 77), with a line that names TEST
# and the first TOOL that is not installed.
need_tools() {
  local test=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null && continue
    echo "$test skipped: $tool is not installed (scripts/setup-debian installs it)"
    exit 77
  done
}

# The test's processes: every process that inherited the marker LAUNCHER_BROWSER_TEST=$tmp
# (a browser, its helpers, Wine's, any program that an entry started), or names a profile
# folder of the test's in its command line.
marked_processes() {
  # Chromium writes its process titles over its environment, but names the profile folder.
  grep -lasF -e "LAUNCHER_BROWSER_TEST=$tmp" -e "$tmp/profile" /proc/[0-9]*/environ \
    /proc/[0-9]*/cmdline 2>/dev/null | sed 's|^/proc/\([0-9]*\)/.*$|\1|' | sort -u | grep -vx "$$"
}
none_marked() { [ -z "$(marked_processes)" ]; }
# Ends the marked processes, and those of $@.
end_marked() {
  local round pid
  for round in TERM KILL; do
    for pid in $(marked_processes) "$@"; do kill -s "$round" "$pid" 2>/dev/null; done
    eventually 5 none_marked
  done
}
end_all() { end_marked "${pids[@]}"; }

# start_sway: a headless sway of the test's own on the runtime folder $tmp/runtime, without
# Xwayland, not marked (it outlives the browsers that end_marked ends); sets $wayland_display
# and $sway_socket; fails where it did not start within 30 seconds. sway refuses to run as
# root: as root it runs in a user namespace of its own, as nobody there and root outside,
# which leaves its sockets the test's own.
start_sway() {
  local as=()
  [ "$(id -u)" -ne 0 ] || as=(unshare --user --map-user=65534 --map-group=65534)
  printf 'xwayland disable\noutput HEADLESS-1 resolution 1280x800\n' >"$tmp/sway-config"
  env -i PATH=/usr/bin:/bin HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${as[@]}" sway -c "$tmp/sway-config" >"$tmp/sway.log" 2>&1 &
  pids+=($!)
  sway_started() {
    sway_socket=$(ls "$tmp/runtime"/sway-ipc.*.sock 2>/dev/null | head -n 1)
    wayland_display=$(cd "$tmp/runtime" && ls wayland-[0-9] 2>/dev/null | head -n 1)
    [ -S "$sway_socket" ] && [ -n "$wayland_display" ]
  }
  eventually 30 sway_started
}

# start_kwin PROGRAM: KDE's KWin on a virtual output of its own, on the runtime folder
# $tmp/runtime, with a session bus of its own, not marked; sets $wayland_display; fails where it
# did not start within 30 seconds. Its window management is granted to PROGRAM (a path) as an
# installed .desktop file grants it. Debian's kwin_wayland carries a file capability that a
# container may refuse to raise: a copy, which must keep its name, carries none.
start_kwin() {
  local program
  program=$(readlink -f "$1")
  mkdir -p "$tmp/kwin-bin" "$tmp/kwin-home/.local/share/applications"
  cp "$(command -v kwin_wayland)" "$tmp/kwin-bin/kwin_wayland"
  printf '[Desktop Entry]\nType=Application\nName=launcher\nExec=%s\nNoDisplay=true\n%s\n' \
    "$program" "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management" \
    >"$tmp/kwin-home/.local/share/applications/launcher-test.desktop"
  wayland_display=launcher-kwin
  # Plasma 6's KWin reads grants only through the menu that a Plasma login names.
  env -i PATH=/usr/bin:/bin HOME="$tmp/kwin-home" XDG_RUNTIME_DIR="$tmp/runtime" \
    XDG_MENU_PREFIX=plasma- dbus-run-session -- \
    sh -c 'echo $$ >"$1.tmp" && mv "$1.tmp" "$1" && shift && exec "$@"' sh "$tmp/kwin-pid" \
    "$tmp/kwin-bin/kwin_wayland" --virtual --no-lockscreen --width 1280 --height 800 \
    --socket "$wayland_display" >"$tmp/kwin.log" 2>&1 &
  local session=$!
  pids+=("$session")
  kwin_started() { [ -S "$tmp/runtime/$wayland_display" ] && [ -s "$tmp/kwin-pid" ]; }
  eventually 30 kwin_started || return 1
  # dbus-run-session ends its bus only when its command ends, not when it is ended itself, so
  # its children, the bus among them, are the test's to end too.
  pids+=("$(cat "$tmp/kwin-pid")" $(cat "/proc/$session/task/$session/children"))
}

# start_mutter: GNOME's compositor, headless with a virtual monitor and no X display, on the
# runtime folder $tmp/runtime, with a session bus of its own, not marked; sets
# $wayland_display; fails where it did not start within 30 seconds. It names no program's
# windows to anyone but GNOME's shell.
start_mutter() {
  wayland_display=launcher-mutter
  env -i PATH=/usr/bin:/bin HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" \
    dbus-run-session -- \
    sh -c 'echo $$ >"$1.tmp" && mv "$1.tmp" "$1" && shift && exec "$@"' sh "$tmp/mutter-pid" \
    mutter --wayland --no-x11 --headless --virtual-monitor 1280x800 \
    --wayland-display "$wayland_display" >"$tmp/mutter.log" 2>&1 &
  local session=$!
  pids+=("$session")
  mutter_started() { [ -S "$tmp/runtime/$wayland_display" ] && [ -s "$tmp/mutter-pid" ]; }
  eventually 30 mutter_started || return 1
  # As for KWin: the bus of dbus-run-session is the test's to end.
  pids+=("$(cat "$tmp/mutter-pid")" $(cat "/proc/$session/task/$session/children"))
}

# start_weston: Wayland's reference compositor, headless, on the runtime folder $tmp/runtime,
# not marked; sets $wayland_display; fails where it did not start within 30 seconds. It keeps
# no list of windows that a client may read.
start_weston() {
  wayland_display=launcher-weston
  env -i PATH=/usr/bin:/bin HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" \
    weston --backend=headless-backend.so --socket="$wayland_display" --width=1280 \
    --height=800 --idle-time=0 >"$tmp/weston.log" 2>&1 &
  pids+=($!)
  weston_started() { [ -S "$tmp/runtime/$wayland_display" ]; }
  eventually 30 weston_started
}

# Runs a command in the test's desktop, with nothing of the machine's own: the display
# $display, the session bus at $tmp/bus, the home and XDG folders in $tmp, the PATH
# $desktop_path, and the settings in the array desktop_settings, if any.
in_desktop() {
  env -i PATH="${desktop_path:-/usr/bin:/bin}" HOME="$tmp/home" LC_ALL=C.UTF-8 DISPLAY="$display" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/bus" XDG_CONFIG_HOME="$tmp/config" \
    XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" \
    XDG_DATA_DIRS=/usr/share XDG_CONFIG_DIRS=/etc/xdg LAUNCHER_BROWSER_TEST="$tmp" \
    ${desktop_settings[@]+"${desktop_settings[@]}"} "$@"
}

# make_desktop: the folders of the test's desktop, and the launcher's openers seen as they
# start: $tmp/shim/xdg-open runs the system's xdg-open after writing a line with the time and
# the entry to $tmp/openers.
make_desktop() {
  mkdir -p "$tmp/home" "$tmp/config" "$tmp/data/applications" "$tmp/cache" "$tmp/runtime" \
    "$tmp/work" "$tmp/shim"
  chmod 700 "$tmp/runtime"
  cat >"$tmp/shim/xdg-open" <<SHIM
#!/bin/sh
printf '%s %s\\n' "\$(date +%s.%N)" "\$1" >>"$tmp/openers"
exec /usr/bin/xdg-open "\$@"
SHIM
  chmod +x "$tmp/shim/xdg-open"
}

# chromium_command PROFILE: Chromium with the profile folder PROFILE, kept off the network,
# as a desktop entry's command line (%U for its addresses). As root it runs only without its
# sandbox.
chromium_command() {
  local command="chromium --user-data-dir=$1 --no-first-run --disable-gpu"
  [ "$(id -u)" -ne 0 ] || command+=" --no-sandbox"
  command+=" --no-default-browser-check --disable-background-networking --disable-sync"
  command+=" --disable-component-update --disable-default-apps --proxy-server=127.0.0.1:9"
  echo "$command --proxy-bypass-list=127.0.0.1 %U"
}
