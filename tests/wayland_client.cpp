// A native Wayland program for the window tests, started by their openers: an xdg-shell
// top-level window on the compositor that WAYLAND_DISPLAY names. Each mode ends by itself
// within 40 seconds, and leaves its process id in a file of the folder PIDS (unless PIDS is
// "-") so that a test can end it sooner.
//   wayland_client window AFTER_MS FILE PIDS  uses the CPU for AFTER_MS, then maps its window,
//                                             writes the time at which the compositor had
//                                             taken it to FILE, and goes on using some CPU
//                                             time, as a browser drawing a page
//   wayland_client quiet FILE PIDS            sleeps for a second, maps its window, writes the
//                                             time likewise, and then only sleeps, so that a
//                                             group that missed it settles at the hand-over's
//                                             bound
//   wayland_client splash FILE PIDS           the same, with a splash screen first: a window of
//                                             a fixed size (which sway floats) mapped at once,
//                                             and the main window two seconds later, which
//                                             FILE then dates
//   wayland_client document PATH FILE PIDS   maps a window at once (a splash that may be
//                                             resized, as LibreOffice's passes on KWin), uses the
//                                             CPU for 1.5 s, as a program loading its document,
//                                             then opens PATH and keeps it open, maps its main
//                                             window, which FILE then dates, and only sleeps
//   wayland_client connected AFTER_MS FILE PIDS
//                                             connects to the compositor at once, sleeps for
//                                             AFTER_MS, as a program waiting on an answer while
//                                             it starts, then maps its window, writes the time
//                                             likewise, and then only sleeps
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_support.h"
#include "xdg-shell-client-protocol.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Globals {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* shell = nullptr;
};

void pong(void*, xdg_wm_base* shell, std::uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener kShellListener = {pong};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    globals->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    globals->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    globals->shell =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(globals->shell, &kShellListener, nullptr);
  }
}
void global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {global, global_remove};

void configure(void* data, xdg_surface* surface, std::uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  *static_cast<bool*>(data) = true;
}
const xdg_surface_listener kSurfaceListener = {configure};

// A grey buffer of the window's size, in shared memory.
wl_buffer* grey_buffer(wl_shm* shm) {
  const int stride = kWidth * 4;
  const int size = stride * kHeight;
  const int fd = memfd_create("wayland_client", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) return nullptr;
  std::memset(pixels, 0x80, size);
  munmap(pixels, size);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

// Maps a top-level window, of a fixed size where `fixed`: its first commit asks for a
// configure, the second, with a buffer after it, maps it; the round trip after it returns once
// the compositor has taken it.
bool show_window(wl_display* display, bool fixed = false) {
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &globals);
  if (wl_display_roundtrip(display) < 0 || globals.compositor == nullptr ||
      globals.shm == nullptr || globals.shell == nullptr) {
    return false;
  }
  wl_surface* surface = wl_compositor_create_surface(globals.compositor);
  xdg_surface* shell_surface = xdg_wm_base_get_xdg_surface(globals.shell, surface);
  bool configured = false;
  xdg_surface_add_listener(shell_surface, &kSurfaceListener, &configured);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell_surface);
  xdg_toplevel_set_title(toplevel, "wayland_client");
  xdg_toplevel_set_app_id(toplevel, "wayland_client");
  if (fixed) {
    xdg_toplevel_set_min_size(toplevel, kWidth, kHeight);
    xdg_toplevel_set_max_size(toplevel, kWidth, kHeight);
  }
  wl_surface_commit(surface);
  while (!configured) {
    if (wl_display_dispatch(display) < 0) return false;
  }
  wl_buffer* buffer = grey_buffer(globals.shm);
  if (buffer == nullptr) return false;
  wl_surface_attach(surface, buffer, 0, 0);
  wl_surface_commit(surface);
  return wl_display_roundtrip(display) >= 0;
}

// Answers the compositor (its pings) until `end`, asleep in between.
void sleep_on(wl_display* display, Clock::time_point end) {
  while (Clock::now() < end) {
    wl_display_flush(display);
    pollfd wanted = {wl_display_get_fd(display), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (poll(&wanted, 1, static_cast<int>(left.count()) + 1) > 0 &&
        wl_display_dispatch(display) < 0) {
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point end = Clock::now() + kLife;
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool splash = mode == "splash" && argc == 4;
  const bool connected = mode == "connected" && argc == 5;
  const bool document = mode == "document" && argc == 5;
  const bool quiet = splash || connected || document || (mode == "quiet" && argc == 4);
  if (!quiet && (mode != "window" || argc != 5)) {
    std::fprintf(stderr,
                 "usage: wayland_client window AFTER_MS FILE PIDS | quiet FILE PIDS |"
                 " splash FILE PIDS | document PATH FILE PIDS | connected AFTER_MS FILE PIDS\n");
    return 2;
  }
  leave_pid(argv[argc - 1]);
  wl_display* display = nullptr;
  if (splash) {
    display = wl_display_connect(nullptr);
    if (display == nullptr || !show_window(display, true)) return 3;
    std::this_thread::sleep_for(std::chrono::seconds(2));
  } else if (document) {
    display = wl_display_connect(nullptr);
    if (display == nullptr || !show_window(display)) return 3;
    spin_until(Clock::now() + std::chrono::milliseconds(1500));
    // Held until the process ends, as a viewer holds its document.
    if (std::fopen(argv[2], "rb") == nullptr) return 4;
  } else if (connected) {
    display = wl_display_connect(nullptr);
    if (display == nullptr || wl_display_roundtrip(display) < 0) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
  } else if (quiet) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
  } else {
    spin_until(Clock::now() + std::chrono::milliseconds(std::atoi(argv[2])));
  }
  if (display == nullptr) display = wl_display_connect(nullptr);
  if (display == nullptr || !show_window(display)) return 3;
  write_now(argv[argc - 2]);
  if (quiet) {
    sleep_on(display, end);
  } else {
    stay_busy(end);
  }
  wl_display_disconnect(display);
  return 0;
}
