#include "kwin_windows_posix.h"

#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "socket_peer_posix.h"

// Every call to libwayland-client by its own name, wayland-scanner's typed requests and
// listeners included, made through the calls loaded at the first look, as SDL's dynamic Wayland
// layer does: the library is loaded, not linked. Its core header has declared the real names.
#define wl_display_connect (wayland_calls()->wl_display_connect)
#define wl_display_disconnect (wayland_calls()->wl_display_disconnect)
#define wl_display_get_fd (wayland_calls()->wl_display_get_fd)
#define wl_display_flush (wayland_calls()->wl_display_flush)
#define wl_display_prepare_read (wayland_calls()->wl_display_prepare_read)
#define wl_display_cancel_read (wayland_calls()->wl_display_cancel_read)
#define wl_display_read_events (wayland_calls()->wl_display_read_events)
#define wl_display_dispatch_pending (wayland_calls()->wl_display_dispatch_pending)
#define wl_proxy_marshal_flags (wayland_calls()->wl_proxy_marshal_flags)
#define wl_proxy_add_listener (wayland_calls()->wl_proxy_add_listener)
#define wl_proxy_get_version (wayland_calls()->wl_proxy_get_version)
#define wl_proxy_destroy (wayland_calls()->wl_proxy_destroy)
#include "plasma-window-management-client-protocol.h"

namespace {

// The highest version of the window management whose events the listeners below take: a
// compositor tells a client only of the events of the version it bound.
constexpr std::uint32_t kManagementVersion = 16;
// The first versions that have the destroy request and window_with_uuid.
constexpr std::uint32_t kDestroySince = 4;
constexpr std::uint32_t kUuidSince = 13;

// How long the compositor may take to answer a round trip: one that has stopped (under a
// debugger, or SIGSTOP) would otherwise hold every later look.
constexpr std::chrono::seconds kAnswerTime{2};

KwinWindows& owner(void* data) { return *static_cast<KwinWindows*>(data); }

void set_state(void* data, org_kde_plasma_window* window, std::uint32_t flags) {
  if (PlasmaWindow* known = owner(data).window_of(window)) apply_state(flags, *known);
}

void set_initial(void* data, org_kde_plasma_window* window) {
  if (PlasmaWindow* known = owner(data).window_of(window)) known->initial = true;
}

void set_process(void* data, org_kde_plasma_window* window, std::uint32_t pid) {
  if (PlasmaWindow* known = owner(data).window_of(window)) known->process = pid;
}

void unmap(void* data, org_kde_plasma_window* window) { owner(data).unmapped(window); }

// The events of a window that tell nothing of whether it counts.
void text(void*, org_kde_plasma_window*, const char*) {}
void texts(void*, org_kde_plasma_window*, const char*, const char*) {}
void number(void*, org_kde_plasma_window*, std::int32_t) {}
void nothing(void*, org_kde_plasma_window*) {}
void parent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
void geometry(void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t,
              std::uint32_t) {}

// In the order of the protocol's events, up to kManagementVersion's.
const org_kde_plasma_window_listener kWindowListener = {
    text,         // title_changed
    text,         // app_id_changed
    set_state,    // state_changed
    number,       // virtual_desktop_changed
    text,         // themed_icon_name_changed
    unmap,        // unmapped
    set_initial,  // initial_state
    parent,       // parent_window
    geometry,     // geometry
    nothing,      // icon_changed
    set_process,  // pid_changed
    text,         // virtual_desktop_entered
    text,         // virtual_desktop_left
    texts,        // application_menu
    text,         // activity_entered
    text,         // activity_left
    text,         // resource_name_changed
};

void show_desktop_changed(void*, org_kde_plasma_window_management*, std::uint32_t) {}
void stacking_order(void*, org_kde_plasma_window_management*, wl_array*) {}
void stacking_order_uuids(void*, org_kde_plasma_window_management*, const char*) {}
void window_by_id(void* data, org_kde_plasma_window_management*, std::uint32_t id) {
  owner(data).announced(id, nullptr);
}
void window_by_uuid(void* data, org_kde_plasma_window_management*, std::uint32_t id,
                    const char* uuid) {
  owner(data).announced(id, uuid);
}

const org_kde_plasma_window_management_listener kManagementListener = {
    show_desktop_changed,  // show_desktop_changed
    window_by_id,          // window
    stacking_order,        // stacking_order_changed
    stacking_order_uuids,  // stacking_order_uuid_changed
    window_by_uuid,        // window_with_uuid
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
  owner(data).offered(registry, name, interface, version);
}
void global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {global, global_remove};

void done(void* data, wl_callback*, std::uint32_t) { owner(data).round_trip_done(); }
const wl_callback_listener kCallbackListener = {done};

}  // namespace

KwinWindows::KwinWindows(const char* display) {
  display_ = wl_display_connect(display);
  if (display_ == nullptr) return;
  // Who listens on the socket, as the kernel recorded it at the connection.
  record_ours_ = peer_in_our_namespace(wl_display_get_fd(display_));
  registry_ = reinterpret_cast<wl_registry*>(
      made_by_display(WL_DISPLAY_GET_REGISTRY, wayland_calls()->registry_interface));
  if (registry_ == nullptr) {
    drop();
    return;
  }
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  // The globals; then, where the window management was bound, the windows that are up.
  if (!round_trip() || management_ == nullptr || !round_trip()) drop();
}

KwinWindows::~KwinWindows() { drop(); }

std::vector<WindowFacts> KwinWindows::windows() {
  if (!ok() || !round_trip()) {
    drop();
    return {};
  }
  std::vector<PlasmaWindow> known;
  for (const auto& entry : windows_) known.push_back(entry.second);
  return plasma_window_facts(known, record_ours_);
}

void KwinWindows::offered(wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version) {
  const wl_interface& management = org_kde_plasma_window_management_interface;
  if (management_ != nullptr || std::strcmp(interface, management.name) != 0) return;
  version_ = std::min(version, kManagementVersion);
  management_ = static_cast<org_kde_plasma_window_management*>(
      wl_registry_bind(registry, name, &management, version_));
  if (management_ != nullptr) {
    org_kde_plasma_window_management_add_listener(management_, &kManagementListener, this);
  }
}

void KwinWindows::announced(std::uint32_t id, const char* uuid) {
  // From the version with uuids on, a window is announced both ways, the old way deprecated.
  if ((uuid != nullptr) != (version_ >= kUuidSince)) return;
  org_kde_plasma_window* made =
      uuid != nullptr ? org_kde_plasma_window_management_get_window_by_uuid(management_, uuid)
                      : org_kde_plasma_window_management_get_window(management_, id);
  if (made == nullptr) return;
  windows_[made] = announced_window(next_window_++, version_);
  org_kde_plasma_window_add_listener(made, &kWindowListener, this);
}

void KwinWindows::unmapped(org_kde_plasma_window* window) { forget(window); }

PlasmaWindow* KwinWindows::window_of(org_kde_plasma_window* window) {
  const auto found = windows_.find(window);
  return found == windows_.end() ? nullptr : &found->second;
}

// The display's own requests, by hand: the wrappers name the core protocol's interfaces, which
// are the library's and so not there at the link.
wl_proxy* KwinWindows::made_by_display(std::uint32_t request, const wl_interface* made) {
  wl_proxy* core = reinterpret_cast<wl_proxy*>(display_);
  return wl_proxy_marshal_flags(core, request, made, wl_proxy_get_version(core), 0, nullptr);
}

bool KwinWindows::round_trip() {
  wl_callback* callback = reinterpret_cast<wl_callback*>(
      made_by_display(WL_DISPLAY_SYNC, wayland_calls()->callback_interface));
  if (callback == nullptr) return false;
  answered_ = false;
  wl_callback_add_listener(callback, &kCallbackListener, this);
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
  bool reading = true;
  while (reading && !answered_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    reading = left.count() > 0 && read_events(static_cast<int>(left.count()));
  }
  wl_callback_destroy(callback);
  return answered_;
}

bool KwinWindows::read_events(int milliseconds) {
  // libwayland-client's reading protocol: what is already queued is dispatched first.
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) return false;
  }
  const int flushed = wl_display_flush(display_);
  if (flushed < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    return false;
  }
  pollfd ready = {wl_display_get_fd(display_), POLLIN, 0};
  if (flushed < 0) ready.events |= POLLOUT;
  const int polled = poll(&ready, 1, milliseconds);
  if (polled <= 0 || (ready.revents & (POLLIN | POLLERR | POLLHUP)) == 0) {
    wl_display_cancel_read(display_);
    return polled >= 0 || errno == EINTR;
  }
  return wl_display_read_events(display_) == 0 && wl_display_dispatch_pending(display_) >= 0;
}

void KwinWindows::forget(org_kde_plasma_window* window) {
  // Before the destroy request, only this end's proxy can go.
  if (version_ >= kDestroySince) {
    org_kde_plasma_window_destroy(window);
  } else {
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(window));
  }
  windows_.erase(window);
}

void KwinWindows::drop() {
  if (display_ == nullptr) return;
  while (!windows_.empty()) forget(windows_.begin()->first);
  if (management_ != nullptr) org_kde_plasma_window_management_destroy(management_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
  management_ = nullptr;
  registry_ = nullptr;
  display_ = nullptr;
}
