// An X program for the window tests, started by their openers. Each mode ends by itself within
// 40 seconds, and leaves its process id in a file of the folder PIDS so that a test can end it
// sooner.
//   window_client stamp FILE                writes the monotonic clock's time, in
//                                           nanoseconds, to FILE, and ends
//   window_client window AFTER_MS FILE PIDS  uses the CPU for AFTER_MS, then maps a top-level
//                                           window named by its _NET_WM_PID, writes the time at
//                                           which it became viewable to FILE, and goes on using
//                                           some CPU time, as a browser drawing a page does
//   window_client busy PIDS                 only uses some CPU time, with no window
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kLife{40};

void write_now(const std::string& path) {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::string text =
      std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::FILE* file = std::fopen((path + ".tmp").c_str(), "wb");
  if (file == nullptr) return;
  std::fputs(text.c_str(), file);
  std::fclose(file);
  std::rename((path + ".tmp").c_str(), path.c_str());
}

void leave_pid(const std::string& folder) {
  std::FILE* file = std::fopen((folder + "/" + std::to_string(getpid())).c_str(), "wb");
  if (file != nullptr) std::fclose(file);
}

void spin_until(Clock::time_point until) {
  while (Clock::now() < until) {
  }
}

// 20 ms of CPU time every 100 ms until `until`: never settled.
void stay_busy(Clock::time_point until) {
  while (Clock::now() < until) {
    spin_until(Clock::now() + std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t found = reply != nullptr ? reply->atom : XCB_NONE;
  std::free(reply);
  return found;
}

// Maps a window and waits until it is viewable; false if the display could not be used.
bool show_window(xcb_connection_t* connection) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t window = xcb_generate_id(connection);
  const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 320, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_PID"),
                      XCB_ATOM_CARDINAL, 32, 1, &pid);
  const char title[] = "window_client";
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                      8, sizeof title - 1, title);
  xcb_map_window(connection, window);
  xcb_flush(connection);
  // Under a window manager the window is viewable once the manager has mapped its frame.
  while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
    const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
    std::free(event);
    if (mapped) return true;
  }
  return false;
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
  if (mode != "window" || argc != 5) {
    std::fprintf(stderr,
                 "usage: window_client stamp FILE | window AFTER_MS FILE PIDS | busy PIDS\n");
    return 2;
  }
  leave_pid(argv[4]);
  spin_until(Clock::now() + std::chrono::milliseconds(std::atoi(argv[2])));
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0 || !show_window(connection)) return 3;
  write_now(argv[3]);
  stay_busy(end);
  xcb_disconnect(connection);
  return 0;
}
