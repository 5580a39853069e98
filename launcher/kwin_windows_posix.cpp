#include "kwin_windows_posix.h"

#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "plasma-window-management-client-protocol.h"
#include "socket_peer_posix.h"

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
wl_proxy* proxy(org_kde_plasma_window* window) { return reinterpret_cast<wl_proxy*>(window); }

void set_state(void* data, org_kde_plasma_window* window, std::uint32_t flags) {
  if (PlasmaWindow* known = owner(data).window_of(proxy(window))) apply_state(flags, *known);
}

void set_initial(void* data, org_kde_plasma_window* window) {
  if (PlasmaWindow* known = owner(data).window_of(proxy(window))) known->initial = true;
}

void set_process(void* data, org_kde_plasma_window* window, std::uint32_t pid) {
  if (PlasmaWindow* known = owner(data).window_of(proxy(window))) known->process = pid;
}

void unmap(void* data, org_kde_plasma_window* window) { owner(data).unmapped(proxy(window)); }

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
  owner(data).offered(reinterpret_cast<wl_proxy*>(registry), name, interface, version);
}
void global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {global, global_remove};

void done(void* data, wl_callback*, std::uint32_t) { owner(data).round_trip_done(); }
const wl_callback_listener kCallbackListener = {done};

template <typename Listener>
void (**listener_calls(const Listener& listener))(void) {
  return reinterpret_cast<void (**)(void)>(const_cast<Listener*>(&listener));
}

}  // namespace

KwinWindows::KwinWindows(const WaylandCalls& calls, const char* display) : wl_(calls) {
  display_ = wl_.wl_display_connect(display);
  if (display_ == nullptr) return;
  // Who listens on the socket, as the kernel recorded it at the connection.
  record_ours_ = peer_in_our_namespace(wl_.wl_display_get_fd(display_));
  wl_proxy* core = reinterpret_cast<wl_proxy*>(display_);
  registry_ = wl_.wl_proxy_marshal_flags(core, WL_DISPLAY_GET_REGISTRY, wl_.registry_interface,
                                         wl_.wl_proxy_get_version(core), 0, nullptr);
  if (registry_ == nullptr) {
    drop();
    return;
  }
  wl_.wl_proxy_add_listener(registry_, listener_calls(kRegistryListener), this);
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

void KwinWindows::offered(wl_proxy* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version) {
  const wl_interface& management = org_kde_plasma_window_management_interface;
  if (management_ != nullptr || std::strcmp(interface, management.name) != 0) return;
  version_ = std::min(version, kManagementVersion);
  management_ = wl_.wl_proxy_marshal_flags(registry, WL_REGISTRY_BIND, &management, version_, 0,
                                           name, management.name, version_, nullptr);
  if (management_ != nullptr) {
    wl_.wl_proxy_add_listener(management_, listener_calls(kManagementListener), this);
  }
}

void KwinWindows::announced(std::uint32_t id, const char* uuid) {
  // From the version with uuids on, a window is announced both ways, the old way deprecated.
  if ((uuid != nullptr) != (version_ >= kUuidSince)) return;
  const wl_interface* window = &org_kde_plasma_window_interface;
  wl_proxy* made =
      uuid != nullptr
          ? wl_.wl_proxy_marshal_flags(management_,
                                       ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_WINDOW_BY_UUID, window,
                                       version_, 0, nullptr, uuid)
          : wl_.wl_proxy_marshal_flags(management_, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_WINDOW,
                                       window, version_, 0, nullptr, id);
  if (made == nullptr) return;
  windows_[made] = announced_window(next_window_++, version_);
  wl_.wl_proxy_add_listener(made, listener_calls(kWindowListener), this);
}

void KwinWindows::unmapped(wl_proxy* window) { forget(window); }

PlasmaWindow* KwinWindows::window_of(wl_proxy* window) {
  const auto found = windows_.find(window);
  return found == windows_.end() ? nullptr : &found->second;
}

bool KwinWindows::round_trip() {
  wl_proxy* core = reinterpret_cast<wl_proxy*>(display_);
  wl_proxy* callback = wl_.wl_proxy_marshal_flags(core, WL_DISPLAY_SYNC, wl_.callback_interface,
                                                  wl_.wl_proxy_get_version(core), 0, nullptr);
  if (callback == nullptr) return false;
  answered_ = false;
  wl_.wl_proxy_add_listener(callback, listener_calls(kCallbackListener), this);
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
  bool reading = true;
  while (reading && !answered_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    reading = left.count() > 0 && read_events(static_cast<int>(left.count()));
  }
  wl_.wl_proxy_destroy(callback);
  return answered_;
}

bool KwinWindows::read_events(int milliseconds) {
  // libwayland-client's reading protocol: what is already queued is dispatched first.
  while (wl_.wl_display_prepare_read(display_) != 0) {
    if (wl_.wl_display_dispatch_pending(display_) < 0) return false;
  }
  const int flushed = wl_.wl_display_flush(display_);
  if (flushed < 0 && errno != EAGAIN) {
    wl_.wl_display_cancel_read(display_);
    return false;
  }
  pollfd ready = {wl_.wl_display_get_fd(display_), POLLIN, 0};
  if (flushed < 0) ready.events |= POLLOUT;
  const int polled = poll(&ready, 1, milliseconds);
  if (polled <= 0 || (ready.revents & (POLLIN | POLLERR | POLLHUP)) == 0) {
    wl_.wl_display_cancel_read(display_);
    return polled >= 0 || errno == EINTR;
  }
  return wl_.wl_display_read_events(display_) == 0 &&
         wl_.wl_display_dispatch_pending(display_) >= 0;
}

void KwinWindows::forget(wl_proxy* window) {
  if (version_ >= kDestroySince) {
    wl_.wl_proxy_marshal_flags(window, ORG_KDE_PLASMA_WINDOW_DESTROY, nullptr, version_,
                               WL_MARSHAL_FLAG_DESTROY);
  } else {
    wl_.wl_proxy_destroy(window);
  }
  windows_.erase(window);
}

void KwinWindows::drop() {
  if (display_ == nullptr) return;
  while (!windows_.empty()) forget(windows_.begin()->first);
  if (management_ != nullptr) wl_.wl_proxy_destroy(management_);
  if (registry_ != nullptr) wl_.wl_proxy_destroy(registry_);
  wl_.wl_display_disconnect(display_);
  management_ = nullptr;
  registry_ = nullptr;
  display_ = nullptr;
}
