#ifndef LAUNCHER_SHOWN_WINDOWS_POSIX_H
#define LAUNCHER_SHOWN_WINDOWS_POSIX_H

#include <sys/types.h>

#include <memory>

// Whether the processes of one process group have shown a top-level window on the X display
// that DISPLAY names: a program that shows its window has finished starting. The looks are
// made on a thread of their own, so a display that does not answer never holds the launcher;
// the display is connected to at the first look only. Where the program was built without X
// (the static builds, macOS) or there is no display to reach, no window is ever seen.
class ShownWindows {
 public:
  ShownWindows();
  ~ShownWindows();
  ShownWindows(const ShownWindows&) = delete;
  ShownWindows& operator=(const ShownWindows&) = delete;

  // Starts a look at the windows of `group` unless one is under way; its end wakes the waits
  // that poll wake_descriptor().
  void look_for(pid_t group);

  // Whether a finished look has seen a viewable top-level window whose _NET_WM_PID is a
  // member of `group`.
  bool seen(pid_t group) const;

 private:
  struct Looker;
  std::shared_ptr<Looker> looker_;  // shared with its thread, which may outlive this object
};

#endif  // LAUNCHER_SHOWN_WINDOWS_POSIX_H
