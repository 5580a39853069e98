#ifndef LAUNCHER_DISPLAY_SOCKETS_H
#define LAUNCHER_DISPLAY_SOCKETS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The sockets through which a program reaches a display server, as the environment names the
// display: what a member connected to one of them is connected to.
struct DisplaySockets {
  // Local socket names as the kernel's record gives them: a path, or an abstract name, which
  // starts with a NUL byte.
  std::vector<std::string> local;
  std::uint16_t loopback_port = 0;  // a TCP port on this machine's loopback (ssh -X's), or 0
};

// The X display's, from DISPLAY ("[HOST]:N[.SCREEN]"): for a local one (no host, or "unix"),
// the socket /tmp/.X11-unix/XN and its abstract twin, which libxcb tries first; for
// "localhost" or a loopback address, TCP port 6000 + N; for a host that is a path (as XQuartz
// names one), that socket. Nothing for another machine's or a malformed one.
DisplaySockets x_display_sockets(std::string_view display);

// The Wayland compositor's, from WAYLAND_DISPLAY and XDG_RUNTIME_DIR: an absolute name as it
// is, another one in the runtime folder; nothing where either is missing.
DisplaySockets wayland_display_sockets(std::string_view display, std::string_view runtime_dir);

#endif  // LAUNCHER_DISPLAY_SOCKETS_H
