// An X program for the window tests, started by their openers. Each mode ends by itself within
// 40 seconds, and leaves its process id in a file of the folder PIDS (unless PIDS is "-") so
// that a test can end it sooner. The time at which a window "became viewable" is the last time
// the program saw it was not yet: never later than the launcher could have seen it.
//   window_client stamp FILE                 writes the monotonic clock's time, in
//                                            nanoseconds, to FILE, and ends
//   window_client window AFTER_MS FILE PIDS  uses the CPU for AFTER_MS, then maps a top-level
//                                            window named by its _NET_WM_PID, writes the time
//                                            at which it became viewable to FILE, and goes on
//                                            using some CPU time, as a browser drawing a page
//   window_client busy PIDS                  only uses some CPU time, with no window
//   window_client connected AFTER_MS FILE PIDS
//                                            connects to the display at once, sleeps for
//                                            AFTER_MS, as a program waiting on an answer while
//                                            it starts, then shows a top-level window named by
//                                            its _NET_WM_PID, writes the time at which it became
//                                            viewable to FILE, and then only sleeps
//   window_client quiet KIND FILE PIDS       sleeps for a second, shows the windows of KIND,
//                                            writes the time at which they became viewable to
//                                            FILE, and then only sleeps, so that a group that
//                                            missed them settles at the hand-over's bound:
//     named      a top-level window with _NET_WM_PID and this machine's WM_CLIENT_MACHINE, as
//                the toolkits set them
//     elsewhere  the same, but with another machine's WM_CLIENT_MACHINE
//     unnamed    a top-level window with neither, as programs on plain Xlib show
//     splash     a splash screen at once and its main window two seconds later, which FILE
//                then dates
//     decoys     windows that are never a program's own: a tooltip, a splash, a dock, an
//                override-redirect menu and an input-only window, all with _NET_WM_PID
//     listed     a managed window three levels inside override-redirect frames, deeper than
//                a look walks the tree, put in the root's _NET_CLIENT_LIST as a manager would
//     deep       the same, not in the list
//     tray       a tray icon's window with _XEMBED_INFO and _NET_WM_PID, never mapped, as one
//                waits where no tray runs; FILE dates when it was made
#include <limits.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client_support.h"

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t found = reply != nullptr ? reply->atom : XCB_NONE;
  std::free(reply);
  return found;
}

// What a window of the test is made with.
struct Window {
  std::uint16_t window_class = XCB_WINDOW_CLASS_INPUT_OUTPUT;
  bool override_redirect = false;
  const char* type = nullptr;     // the name of its _NET_WM_WINDOW_TYPE atom, if it has one
  bool named = true;              // it carries _NET_WM_PID and WM_CLIENT_MACHINE
  const char* machine = nullptr;  // WM_CLIENT_MACHINE, if not this machine's name
  bool managed = false;           // it carries WM_STATE, as a manager sets it
  bool tray_icon = false;         // it carries _XEMBED_INFO and stays unmapped, as a tray icon
                                  // waits for a tray
};

std::string this_machine() {
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

void set_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                  xcb_atom_t type, std::uint8_t format, std::uint32_t count, const void* data) {
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, name, type, format, count, data);
}

// Makes and maps a window inside `parent` as `how` says.
xcb_window_t make_window(xcb_connection_t* connection, xcb_window_t parent, const Window& how) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t window = xcb_generate_id(connection);
  const bool drawn = how.window_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
  const std::uint32_t values[] = {how.override_redirect ? 1u : 0u, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(connection, drawn ? XCB_COPY_FROM_PARENT : 0, window, parent, 0, 0, 320, 200, 0,
                    how.window_class, drawn ? screen->root_visual : XCB_COPY_FROM_PARENT,
                    XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  if (how.named) {
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    set_property(connection, window, atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                 &pid);
    const std::string machine = how.machine != nullptr ? how.machine : this_machine();
    set_property(connection, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                 static_cast<std::uint32_t>(machine.size()), machine.data());
  }
  if (how.type != nullptr) {
    const xcb_atom_t type = atom(connection, how.type);
    set_property(connection, window, atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                 &type);
  }
  if (how.managed) {
    const xcb_atom_t state = atom(connection, "WM_STATE");
    const std::uint32_t normal[] = {1, XCB_NONE};
    set_property(connection, window, state, state, 32, 2, normal);
  }
  const char title[] = "window_client";
  set_property(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
  if (how.tray_icon) {
    const xcb_atom_t embed_info = atom(connection, "_XEMBED_INFO");
    const std::uint32_t version_and_flags[] = {0, 0};
    set_property(connection, window, embed_info, embed_info, 32, 2, version_and_flags);
    return window;
  }
  xcb_map_window(connection, window);
  return window;
}

// Waits until `window` is viewable (under a window manager, once the manager has mapped its
// frame), and tells when it was last seen not to be, or when its map request went, so that a
// test's "shown" never comes after what the launcher may have seen. Nothing if the display
// could not be used.
std::optional<Clock::time_point> wait_viewable(xcb_connection_t* connection, xcb_window_t window) {
  Clock::time_point before = Clock::now();
  xcb_flush(connection);
  for (;;) {
    const Clock::time_point asked = Clock::now();
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr);
    if (attributes == nullptr) return std::nullopt;
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (viewable) return before;
    before = asked;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

xcb_window_t root_of(xcb_connection_t* connection) {
  return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// Maps a top-level window named by its _NET_WM_PID and waits until it is viewable; tells when
// it became so as wait_viewable does.
std::optional<Clock::time_point> show_window(xcb_connection_t* connection) {
  return wait_viewable(connection, make_window(connection, root_of(connection), Window{}));
}

// A managed window three levels inside override-redirect frames; with `listed`, in the root's
// client list too. Tells when it became viewable as wait_viewable does.
std::optional<Clock::time_point> show_deep_window(xcb_connection_t* connection, bool listed) {
  Window frame;
  frame.override_redirect = true;
  frame.named = false;
  xcb_window_t parent = root_of(connection);
  for (int depth = 0; depth < 3; ++depth) parent = make_window(connection, parent, frame);
  Window client;
  client.managed = true;
  const xcb_window_t window = make_window(connection, parent, client);
  if (listed) {
    set_property(connection, root_of(connection), atom(connection, "_NET_CLIENT_LIST"),
                 XCB_ATOM_WINDOW, 32, 1, &window);
  }
  return wait_viewable(connection, window);
}

// Shows the windows of `kind` (see the top of this file), and tells when the last became
// viewable as wait_viewable does.
std::optional<Clock::time_point> show_quiet(xcb_connection_t* connection, const std::string& kind) {
  const xcb_window_t root = root_of(connection);
  if (kind == "named") return wait_viewable(connection, make_window(connection, root, Window{}));
  if (kind == "elsewhere") {
    Window elsewhere;
    elsewhere.machine = "elsewhere.invalid";
    return wait_viewable(connection, make_window(connection, root, elsewhere));
  }
  if (kind == "unnamed") {
    Window unnamed;
    unnamed.named = false;
    return wait_viewable(connection, make_window(connection, root, unnamed));
  }
  if (kind == "splash") {
    Window splash;
    splash.type = "_NET_WM_WINDOW_TYPE_SPLASH";
    if (!wait_viewable(connection, make_window(connection, root, splash))) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Window main;
    main.type = "_NET_WM_WINDOW_TYPE_NORMAL";
    return wait_viewable(connection, make_window(connection, root, main));
  }
  if (kind == "decoys") {
    std::vector<Window> decoys(5);
    decoys[0].type = "_NET_WM_WINDOW_TYPE_TOOLTIP";
    decoys[1].type = "_NET_WM_WINDOW_TYPE_SPLASH";
    decoys[2].type = "_NET_WM_WINDOW_TYPE_DOCK";
    decoys[3].override_redirect = true;
    decoys[4].window_class = XCB_WINDOW_CLASS_INPUT_ONLY;
    std::vector<xcb_window_t> windows;
    for (const Window& decoy : decoys) windows.push_back(make_window(connection, root, decoy));
    std::optional<Clock::time_point> last;
    for (const xcb_window_t window : windows) {
      last = wait_viewable(connection, window);
      if (!last) return std::nullopt;
    }
    return last;
  }
  if (kind == "listed" || kind == "deep") return show_deep_window(connection, kind == "listed");
  if (kind == "tray") {
    // Never viewable: it is there for the launcher once the server has it.
    const Clock::time_point before = Clock::now();
    Window icon;
    icon.tray_icon = true;
    make_window(connection, root, icon);
    xcb_get_input_focus_reply_t* synced =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (synced == nullptr) return std::nullopt;
    std::free(synced);
    return before;
  }
  return std::nullopt;
}

// Sleeps until `end` or until the display has gone: a client in a sandbox of its own has no
// process id that a test can end it by, so it ends with the test's display.
void sleep_on(xcb_connection_t* connection, Clock::time_point end) {
  xcb_flush(connection);
  pollfd display = {xcb_get_file_descriptor(connection), POLLIN, 0};
  while (xcb_connection_has_error(connection) == 0 && Clock::now() < end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    poll(&display, 1, static_cast<int>(left.count()) + 1);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
  }
  xcb_disconnect(connection);
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point end = Clock::now() + kLife;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "stamp" && argc == 3) {
    write_now(argv[2]);
    return 0;
  }
  if (mode == "busy" && argc == 3) {
    leave_pid(argv[2]);
    stay_busy(end);
    return 0;
  }
  if (mode == "asleep" && argc == 3) {
    leave_pid(argv[2]);
    std::this_thread::sleep_until(end);
    return 0;
  }
  if (mode == "quiet" && argc == 5) {
    leave_pid(argv[4]);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) return 3;
    const std::optional<Clock::time_point> shown = show_quiet(connection, argv[2]);
    if (!shown) return 3;
    write_time(argv[3], *shown);
    sleep_on(connection, end);
    return 0;
  }
  if (mode == "connected" && argc == 5) {
    leave_pid(argv[4]);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    const std::optional<Clock::time_point> shown = show_window(connection);
    if (!shown) return 3;
    write_time(argv[3], *shown);
    sleep_on(connection, end);
    return 0;
  }
  if (mode != "window" || argc != 5) {
    std::fprintf(stderr,
                 "usage: window_client stamp FILE | window AFTER_MS FILE PIDS | busy PIDS |"
                 " asleep PIDS | quiet KIND FILE PIDS | connected AFTER_MS FILE PIDS\n");
    return 2;
  }
  leave_pid(argv[4]);
  spin_until(Clock::now() + std::chrono::milliseconds(std::atoi(argv[2])));
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) return 3;
  const std::optional<Clock::time_point> shown = show_window(connection);
  if (!shown) return 3;
  write_time(argv[3], *shown);
  stay_busy(end);
  xcb_disconnect(connection);
  return 0;
}
