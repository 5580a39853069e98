#ifndef LAUNCHER_KWIN_WINDOWS_POSIX_H
#define LAUNCHER_KWIN_WINDOWS_POSIX_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "plasma_windows.h"
#include "wayland_library_posix.h"
#include "window_rule.h"

// The protocols' objects, as wayland-scanner names them.
struct wl_registry;
struct org_kde_plasma_window_management;
struct org_kde_plasma_window;

// One Wayland connection to the compositor that `display` names (WAYLAND_DISPLAY), and what
// KWin's window management tells of the windows on it. KWin offers it only to a program that
// an installed .desktop file grants it to (the manual page says how); no other compositor
// offers it. Every call waits at most a few seconds for the compositor.
class KwinWindows {
 public:
  // Needs libwayland-client loaded (wayland_calls() not null).
  explicit KwinWindows(const char* display);
  ~KwinWindows();
  KwinWindows(const KwinWindows&) = delete;
  KwinWindows& operator=(const KwinWindows&) = delete;

  // Whether the compositor answers and offers its window management to this program. A broken
  // connection, or one without the management (a grant that KWin reads later counts), is
  // made again at a later look.
  bool ok() const { return management_ != nullptr; }

  // The facts of the windows (plasma_windows.h), with what KWin has told since the last call.
  std::vector<WindowFacts> windows();

  // What the listeners that libwayland-client calls hand on.
  void offered(wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version);
  void announced(std::uint32_t id, const char* uuid);
  void unmapped(org_kde_plasma_window* window);
  PlasmaWindow* window_of(org_kde_plasma_window* window);
  void round_trip_done() { answered_ = true; }

 private:
  // Sends the display's request `request`, which makes an object of interface `made`.
  wl_proxy* made_by_display(std::uint32_t request, const wl_interface* made);
  bool round_trip();
  bool read_events(int milliseconds);
  void forget(org_kde_plasma_window* window);
  void drop();

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  org_kde_plasma_window_management* management_ = nullptr;  // null where not offered to us
  std::uint32_t version_ = 0;                               // of the management bound
  bool answered_ = false;                                   // the latest round trip's answer came
  bool record_ours_ = false;  // the compositor's process numbers are this launcher's
  std::uint32_t next_window_ = 1;
  std::map<org_kde_plasma_window*, PlasmaWindow> windows_;
};

#endif  // LAUNCHER_KWIN_WINDOWS_POSIX_H
