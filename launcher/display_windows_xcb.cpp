#include "display_windows_xcb.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using Owned = std::unique_ptr<Reply, FreeReply>;

// Takes a reply and drops its error: a window that went away while it was asked about just
// has no facts.
template <typename Reply>
Owned<Reply> owned(Reply* reply, xcb_generic_error_t* error) {
  std::free(error);
  return Owned<Reply>(reply);
}

// The atoms a look asks about, by their index in the connection's list.
enum Atom : std::size_t {
  kPid,
  kState,
  kClientList,
  kType,
  kTypeNormal,
  kTypeDialog,
  kTypeSplash,
  kFirstOtherType,  // from here on, the types that are never a program's own window
};
const char* const kAtomNames[] = {
    "_NET_WM_PID",
    "WM_STATE",
    "_NET_CLIENT_LIST",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
};

// The most of a list property that is read: far more types than a window has, and far more of
// a machine's name than one has.
constexpr std::uint32_t kLongestList = 64;

// Asks through `query` (libxcb-res's xcb_res_query_client_ids) which local process holds the
// number of `window`: the server knows each local client's process by its socket, in the
// server's own process namespace. The argument's type is the call's own.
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
  xcb_generic_error_t* error = nullptr;
  const auto reply = owned(x_.xcb_get_property_reply(connection_, cookie, &error), error);
  if (!reply || reply->format != 32) return {};
  const auto* first = static_cast<const xcb_window_t*>(x_.xcb_get_property_value(reply.get()));
  return {first, first + x_.xcb_get_property_value_length(reply.get()) / 4};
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

// The facts of every window in `windows`, asked for all at once: a few round trips in all,
// however many windows there are.
std::vector<WindowFacts> DisplayWindows::facts_of(const std::vector<xcb_window_t>& windows,
                                                  bool listed, int depth) {
  struct Cookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t pid;
    xcb_get_property_cookie_t state;
    xcb_get_property_cookie_t type;
    xcb_get_property_cookie_t machine;
    xcb_res_query_client_ids_cookie_t client;
  };
  std::vector<Cookies> asked;
  for (const xcb_window_t window : windows) {
    Cookies cookies = {
        x_.xcb_get_window_attributes(connection_, window),
        x_.xcb_get_property(connection_, 0, window, atoms_[kPid], XCB_ATOM_CARDINAL, 0, 1),
        x_.xcb_get_property(connection_, 0, window, atoms_[kState], XCB_GET_PROPERTY_TYPE_ANY, 0,
                            0),
        x_.xcb_get_property(connection_, 0, window, atoms_[kType], XCB_ATOM_ATOM, 0, kLongestList),
        x_.xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLIENT_MACHINE,
                            XCB_GET_PROPERTY_TYPE_ANY, 0, kLongestList),
        {}};
    if (res_ != nullptr) {
      cookies.client = ask_process(res_->xcb_res_query_client_ids, connection_, window);
    }
    asked.push_back(cookies);
  }
  std::vector<WindowFacts> facts(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    WindowFacts& window = facts[i];
    window.window = windows[i];
    window.listed = listed;
    window.depth = depth;
    xcb_generic_error_t* error = nullptr;
    const auto attributes =
        owned(x_.xcb_get_window_attributes_reply(connection_, asked[i].attributes, &error), error);
    error = nullptr;
    const auto pid = owned(x_.xcb_get_property_reply(connection_, asked[i].pid, &error), error);
    error = nullptr;
    const auto state = owned(x_.xcb_get_property_reply(connection_, asked[i].state, &error), error);
    error = nullptr;
    const auto type = owned(x_.xcb_get_property_reply(connection_, asked[i].type, &error), error);
    error = nullptr;
    const auto machine =
        owned(x_.xcb_get_property_reply(connection_, asked[i].machine, &error), error);
    if (attributes) {
      window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      window.override_redirect = attributes->override_redirect != 0;
      window.input_output = attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    }
    window.managed = state && state->type != XCB_NONE;
    window.kind = kind_of(type.get());
    if (pid && pid->format == 32 && x_.xcb_get_property_value_length(pid.get()) >= 4) {
      window.named_process =
          *static_cast<const std::uint32_t*>(x_.xcb_get_property_value(pid.get()));
    }
    if (machine && machine->format == 8) {
      const auto* text = static_cast<const char*>(x_.xcb_get_property_value(machine.get()));
      std::string name(text,
                       static_cast<std::size_t>(x_.xcb_get_property_value_length(machine.get())));
      // Some programs count the name's closing NUL in.
      while (!name.empty() && name.back() == '\0') name.pop_back();
      window.named_here = !machine_.empty() && name == machine_;
    }
    if (res_ != nullptr) {
      error = nullptr;
      const auto client =
          owned(res_->xcb_res_query_client_ids_reply(connection_, asked[i].client, &error), error);
      if (!client) continue;
      for (xcb_res_client_id_value_iterator_t value =
               res_->xcb_res_query_client_ids_ids_iterator(client.get());
           value.rem > 0; res_->xcb_res_client_id_value_next(&value)) {
        // Only the process was asked for. A client that is not local, or that the server
        // cannot tell, has none.
        if (res_->xcb_res_client_id_value_value_length(value.data) < 1) continue;
        window.client_process = *res_->xcb_res_client_id_value_value(value.data);
      }
    }
  }
  return facts;
}

// What `types`, a window's _NET_WM_WINDOW_TYPE, says it is: EWMH has its manager take the first of
// the list that it knows.
WindowKind DisplayWindows::kind_of(const xcb_get_property_reply_t* types) const {
  if (types == nullptr || types->format != 32) return WindowKind::kUntyped;
  const auto* first = static_cast<const xcb_atom_t*>(x_.xcb_get_property_value(types));
  const int count = x_.xcb_get_property_value_length(types) / 4;
  for (int i = 0; i < count; ++i) {
    const xcb_atom_t type = first[i];
    if (type == XCB_NONE) continue;
    if (type == atoms_[kTypeNormal]) return WindowKind::kNormal;
    if (type == atoms_[kTypeDialog]) return WindowKind::kDialog;
    if (type == atoms_[kTypeSplash]) return WindowKind::kSplash;
    for (std::size_t other = kFirstOtherType; other < atoms_.size(); ++other) {
      if (type == atoms_[other]) return WindowKind::kOther;
    }
  }
  return WindowKind::kUntyped;
}
