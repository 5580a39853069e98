#ifndef LAUNCHER_DISPLAY_LINKS_POSIX_H
#define LAUNCHER_DISPLAY_LINKS_POSIX_H

#include <cstdint>
#include <vector>

#include "display_sockets.h"

// Which displays a group's members are connected to, from the kernel's records (Linux): the
// same answer where the display server's own record of its clients cannot be believed (a
// relay, a process namespace of the launcher's own) as where it can.
struct DisplayLinks {
  bool x = false;        // to the X display that DISPLAY names
  bool wayland = false;  // to the Wayland compositor that WAYLAND_DISPLAY names
};

class DisplayConnections {
 public:
  // For the displays that DISPLAY, WAYLAND_DISPLAY and XDG_RUNTIME_DIR name now.
  DisplayConnections();

  // Which of them a process holding the sockets `member_sockets` (inodes, sorted) is connected
  // to; none where the kernel cannot be asked.
  DisplayLinks of(const std::vector<std::uint64_t>& member_sockets) const;

 private:
  DisplaySockets x_;
  DisplaySockets wayland_;
};

#endif  // LAUNCHER_DISPLAY_LINKS_POSIX_H
