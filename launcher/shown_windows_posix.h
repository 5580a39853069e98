#ifndef LAUNCHER_SHOWN_WINDOWS_POSIX_H
#define LAUNCHER_SHOWN_WINDOWS_POSIX_H

#include <sys/types.h>

#include <memory>

// Whether the processes of one process group have shown their program's main window, on the
// X display that DISPLAY names or, for a native Wayland program, in the sway compositor whose
// IPC socket SWAYSOCK names or else in the KWin that WAYLAND_DISPLAY names, or a tray icon, as
// an X window or in the list of the tray on the session bus that DBUS_SESSION_BUS_ADDRESS
// names: a program that shows either has finished starting; and whether one of them is connected to
// the X display without one yet: a program still starting. The looks are made on a thread of their
// own, so a display or compositor that does not answer never holds the launcher; each is connected
// to at the first look only. Where the program was built without a source (the static builds,
// macOS; or a build that lacked its parts) or none is there to reach, it is never asked.
class ShownWindows {
 public:
  ShownWindows();
  ~ShownWindows();
  ShownWindows(const ShownWindows&) = delete;
  ShownWindows& operator=(const ShownWindows&) = delete;

  // From now on the looks are about `group`, one entry's, and what earlier looks found is
  // forgotten, even if a group of the same number was looked at before.
  void watch(pid_t group);

  // Starts a look at the windows of the group watched unless one is under way; its end wakes
  // the waits that poll wake_descriptor().
  void look();

  // Whether a look made since watch() has seen a main window made by a member of the group
  // (window_rule.h says which windows those are).
  bool main_window_shown() const;

  // Whether a look made since watch() has seen such a window from a source that tells a
  // window's kind (the X display, sway): KWin tells nothing that sets a splash apart.
  bool main_window_kind_told() const;

  // Whether the latest look made since watch() found a member of the group connected to the
  // display while none had shown a main window: a graphical program that is still starting,
  // though it may sit quiet for seconds (waiting on a session bus that is slow to answer).
  bool starting() const;

  // Which sources the latest look reached: where their windows can be seen.
  struct Reachable {
    bool x = false;        // the X display
    bool wayland = false;  // the Wayland compositor's windows, through sway or KWin
  };
  Reachable reachable() const;

 private:
  struct Looker;
  std::shared_ptr<Looker> looker_;  // shared with its thread, which may outlive this object
  pid_t group_ = 0;                 // the group watched
  unsigned long watch_ = 0;         // which watch that is: a group's number may come again
};

#endif  // LAUNCHER_SHOWN_WINDOWS_POSIX_H
