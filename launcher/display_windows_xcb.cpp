#include "display_windows_xcb.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "x_properties_xcb.h"

namespace {

// Takes a reply and drops its error: a window that went away while it was asked about just
// has no facts.
template <typename Reply>
Owned<Reply> owned(Reply* reply, xcb_generic_error_t* error) {
  std::free(error);
  return Owned<Reply>(reply);
}

// The most of a list property that is read: far more types than a window has, and far more of
// a machine's name than one has.
constexpr std::uint32_t kLongestList = 64;

// Asks through `query` (libxcb-res's xcb_res_query_client_ids) which local process holds the
// number of `window`, or with XCB_NONE, every local client's: the server knows each local
// client's process by its socket, in the server's own process namespace. The argument's type
// is the call's own.
template <typename Asked>
xcb_res_query_client_ids_cookie_t ask_process(
    xcb_res_query_client_ids_cookie_t (*query)(xcb_connection_t*, std::uint32_t, const Asked*),
    xcb_connection_t* connection, xcb_window_t window) {
  const Asked asked = {window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  return query(connection, 1, &asked);
}

// This machine's name, as gethostname gives it, which is what the toolkits set in
// WM_CLIENT_MACHINE.
std::string this_machine() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace

DisplayWindows::DisplayWindows(const XcbCalls& x, const XcbResCalls* res)
    : x_(x), machine_(this_machine()) {
  int screen_number = 0;
  connection_ = x_.xcb_connect(nullptr, &screen_number);
  if (x_.xcb_connection_has_error(connection_) != 0) return;
  // libxcb opens its socket close-on-exec; older ones may not, and no opener may inherit it.
  const int fd = x_.xcb_get_file_descriptor(connection_);
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  xcb_screen_iterator_t screens = x_.xcb_setup_roots_iterator(x_.xcb_get_setup(connection_));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) x_.xcb_screen_next(&screens);
  if (screens.rem > 0) root_ = screens.data->root;
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (const char* name : kAtomNames) {
    cookies.push_back(
        x_.xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
  }
  for (const xcb_intern_atom_cookie_t cookie : cookies) {
    xcb_generic_error_t* error = nullptr;
    const auto reply = owned(x_.xcb_intern_atom_reply(connection_, cookie, &error), error);
    atoms_.push_back(reply ? reply->atom : XCB_NONE);
  }
  if (res != nullptr) {
    const xcb_query_extension_reply_t* extension =
        x_.xcb_get_extension_data(connection_, res->extension);
    if (extension != nullptr && extension->present != 0) res_ = res;
  }
  if (res_ != nullptr) {
    // The record of this very connection, which the setup's resource base names, says whose
    // numbers the server keeps: a relay's (ssh -X), or another process namespace's, are not
    // this launcher's, and name no member of its groups.
    const std::uint32_t own = x_.xcb_get_setup(connection_)->resource_id_base;
    record_ours_ =
        recorded_process(ask_process(res_->xcb_res_query_client_ids, connection_, own)) == getpid();
  }
}

DisplayWindows::~DisplayWindows() { x_.xcb_disconnect(connection_); }

bool DisplayWindows::ok() const {
  return x_.xcb_connection_has_error(connection_) == 0 && root_ != XCB_NONE;
}

std::vector<WindowFacts> DisplayWindows::windows() {
  std::vector<WindowFacts> found = facts_of(client_list(), true, 0);
  std::vector<WindowFacts> level = facts_of(children_of({root_}), false, 0);
  for (int depth = 1;; ++depth) {
    found.insert(found.end(), level.begin(), level.end());
    std::vector<xcb_window_t> frames;
    for (const WindowFacts& facts : level) {
      if (may_hold_clients(facts)) frames.push_back(facts.window);
    }
    if (frames.empty()) return found;
    level = facts_of(children_of(frames), false, depth);
  }
}

std::vector<xcb_window_t> DisplayWindows::client_list() {
  const xcb_get_property_cookie_t cookie =
      x_.xcb_get_property(connection_, 0, root_, atoms_[kClientList], XCB_ATOM_WINDOW, 0, 1u << 16);
  return read_windows(value_of(property(cookie).get()));
}

// The children of every window in `parents`, asked for all at once.
std::vector<xcb_window_t> DisplayWindows::children_of(const std::vector<xcb_window_t>& parents) {
  std::vector<xcb_query_tree_cookie_t> cookies;
  for (const xcb_window_t parent : parents) {
    cookies.push_back(x_.xcb_query_tree(connection_, parent));
  }
  std::vector<xcb_window_t> children;
  for (const xcb_query_tree_cookie_t cookie : cookies) {
    xcb_generic_error_t* error = nullptr;
    const auto reply = owned(x_.xcb_query_tree_reply(connection_, cookie, &error), error);
    if (!reply) continue;
    const xcb_window_t* first = x_.xcb_query_tree_children(reply.get());
    children.insert(children.end(), first, first + x_.xcb_query_tree_children_length(reply.get()));
  }
  return children;
}

// What is asked of one window: its attributes, its properties, and the server's record of
// the client that made it.
struct DisplayWindows::Asked {
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_property_cookie_t pid;
  xcb_get_property_cookie_t state;
  xcb_get_property_cookie_t type;
  xcb_get_property_cookie_t machine;
  xcb_get_property_cookie_t embed_info;
  xcb_res_query_client_ids_cookie_t client;
};

// The facts of every window in `windows`, asked for all at once: a few round trips in all,
// however many windows there are.
std::vector<WindowFacts> DisplayWindows::facts_of(const std::vector<xcb_window_t>& windows,
                                                  bool listed, int depth) {
  std::vector<Asked> asked;
  for (const xcb_window_t window : windows) asked.push_back(ask(window));
  std::vector<WindowFacts> facts(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    WindowFacts& window = facts[i];
    window.window = windows[i];
    window.listed = listed;
    window.depth = depth;
    read_attributes(asked[i], window);
    read_properties(asked[i], window);
    read_client(asked[i], window);
    window.record_ours = record_ours_;
  }
  return facts;
}

DisplayWindows::Asked DisplayWindows::ask(xcb_window_t window) {
  const auto ask_property = [&](xcb_atom_t atom, xcb_atom_t type, std::uint32_t items) {
    return x_.xcb_get_property(connection_, 0, window, atom, type, 0, items);
  };
  Asked asked = {x_.xcb_get_window_attributes(connection_, window),
                 ask_property(atoms_[kPid], XCB_ATOM_CARDINAL, 1),
                 ask_property(atoms_[kState], XCB_GET_PROPERTY_TYPE_ANY, 0),
                 ask_property(atoms_[kType], XCB_ATOM_ATOM, kLongestList),
                 ask_property(XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, kLongestList),
                 ask_property(atoms_[kEmbedInfo], XCB_GET_PROPERTY_TYPE_ANY, 0),
                 {}};
  if (res_ != nullptr)
    asked.client = ask_process(res_->xcb_res_query_client_ids, connection_, window);
  return asked;
}

Owned<xcb_get_property_reply_t> DisplayWindows::property(xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  return owned(x_.xcb_get_property_reply(connection_, cookie, &error), error);
}

PropertyValue DisplayWindows::value_of(const xcb_get_property_reply_t* reply) const {
  if (reply == nullptr) return {};
  return {reply->type, reply->format, x_.xcb_get_property_value(reply),
          x_.xcb_get_property_value_length(reply)};
}

void DisplayWindows::read_attributes(const Asked& asked, WindowFacts& window) {
  xcb_generic_error_t* error = nullptr;
  const auto attributes =
      owned(x_.xcb_get_window_attributes_reply(connection_, asked.attributes, &error), error);
  if (!attributes) return;
  window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  window.override_redirect = attributes->override_redirect != 0;
  window.input_output = attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
}

void DisplayWindows::read_properties(const Asked& asked, WindowFacts& window) {
  window.named_process = read_pid(value_of(property(asked.pid).get()));
  window.managed = read_managed(value_of(property(asked.state).get()));
  window.kind = read_kind(value_of(property(asked.type).get()), atoms_);
  window.named_here = read_named_here(value_of(property(asked.machine).get()), machine_);
  window.embeddable = read_embeddable(value_of(property(asked.embed_info).get()));
}

void DisplayWindows::read_client(const Asked& asked, WindowFacts& window) {
  if (res_ != nullptr) window.client_process = recorded_process(asked.client);
}

ProcessRecord DisplayWindows::clients() {
  if (res_ == nullptr) return {};
  return {recorded_processes(ask_process(res_->xcb_res_query_client_ids, connection_, XCB_NONE)),
          record_ours_};
}

// The processes in the answer to ask_process, one for each client that has one.
std::vector<std::int64_t> DisplayWindows::recorded_processes(
    xcb_res_query_client_ids_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  const auto client =
      owned(res_->xcb_res_query_client_ids_reply(connection_, cookie, &error), error);
  if (!client) return {};
  std::vector<std::int64_t> processes;
  for (xcb_res_client_id_value_iterator_t value =
           res_->xcb_res_query_client_ids_ids_iterator(client.get());
       value.rem > 0; res_->xcb_res_client_id_value_next(&value)) {
    // Only the process was asked for. A client that is not local, or that the server cannot
    // tell, has none.
    if (res_->xcb_res_client_id_value_value_length(value.data) < 1) continue;
    processes.push_back(*res_->xcb_res_client_id_value_value(value.data));
  }
  return processes;
}

// The process in the answer to ask_process for one window or connection, or 0.
std::int64_t DisplayWindows::recorded_process(xcb_res_query_client_ids_cookie_t cookie) {
  const std::vector<std::int64_t> processes = recorded_processes(cookie);
  return processes.empty() ? 0 : processes.back();
}
