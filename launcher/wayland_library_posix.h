#ifndef LAUNCHER_WAYLAND_LIBRARY_POSIX_H
#define LAUNCHER_WAYLAND_LIBRARY_POSIX_H

// The calls of the Wayland project's client library, libwayland-client, loaded at the first
// look that asks a Wayland compositor (as libxcb is, x_library_xcb.h). Its core header
// declares them; the code that calls them maps each name to its loaded pointer before it
// includes a protocol's header (kwin_windows_posix.cpp).
#include <wayland-client-core.h>

// The calls of libwayland-client that the looks make, by the names of its header.
#define LAUNCHER_WAYLAND_CALLS(CALL) \
  CALL(wl_display_connect)           \
  CALL(wl_display_disconnect)        \
  CALL(wl_display_get_fd)            \
  CALL(wl_display_flush)             \
  CALL(wl_display_prepare_read)      \
  CALL(wl_display_cancel_read)       \
  CALL(wl_display_read_events)       \
  CALL(wl_display_dispatch_pending)  \
  CALL(wl_proxy_marshal_flags)       \
  CALL(wl_proxy_add_listener)        \
  CALL(wl_proxy_get_version)         \
  CALL(wl_proxy_destroy)

#define LAUNCHER_WAYLAND_FIELD(name) decltype(&::name) name = nullptr;

struct WaylandCalls {
  LAUNCHER_WAYLAND_CALLS(LAUNCHER_WAYLAND_FIELD)
  // The core protocol's interfaces that the library itself defines.
  const wl_interface* registry_interface = nullptr;  // wl_registry_interface
  const wl_interface* callback_interface = nullptr;  // wl_callback_interface
};

#undef LAUNCHER_WAYLAND_FIELD

// libwayland-client's calls, loaded once for the process's life; null where it is not
// installed or is older than 1.20, which has no wl_proxy_marshal_flags.
const WaylandCalls* wayland_calls();

#endif  // LAUNCHER_WAYLAND_LIBRARY_POSIX_H
