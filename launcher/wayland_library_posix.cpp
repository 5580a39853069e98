#include "wayland_library_posix.h"

#include "loaded_library_posix.h"

namespace {

// Whether every call and interface was found in `library`; they are then in `calls`.
bool load_wayland(void* library, WaylandCalls& calls) {
#define LAUNCHER_WAYLAND_LOAD(name) &&load_symbol(library, #name, calls.name)
  return true LAUNCHER_WAYLAND_CALLS(LAUNCHER_WAYLAND_LOAD) &&
         load_symbol(library, "wl_registry_interface", calls.registry_interface) &&
         load_symbol(library, "wl_callback_interface", calls.callback_interface);
#undef LAUNCHER_WAYLAND_LOAD
}

}  // namespace

// Loaded at its first call, once, whichever thread asks first.
const WaylandCalls* wayland_calls() {
  static const WaylandCalls* const calls =
      loaded_calls<WaylandCalls>("libwayland-client.so.0", load_wayland);
  return calls;
}
