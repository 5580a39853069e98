// Windows on the X display, through the X project's own C binding, libxcb, which is loaded at
// the first look: a run that never looks (most runs, and every run without a display) does not
// pay for loading it and the libraries it needs, about a millisecond at each start, and a
// system without it still runs the launcher, with the rules that need no display.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "shown_windows_posix.h"
#include "signals_posix.h"

namespace {

// The calls of libxcb that the looks make, by the names of its header.
#define LAUNCHER_XCB_CALLS(CALL)       \
  CALL(xcb_connect)                    \
  CALL(xcb_connection_has_error)       \
  CALL(xcb_disconnect)                 \
  CALL(xcb_get_file_descriptor)        \
  CALL(xcb_get_setup)                  \
  CALL(xcb_setup_roots_iterator)       \
  CALL(xcb_screen_next)                \
  CALL(xcb_intern_atom)                \
  CALL(xcb_intern_atom_reply)          \
  CALL(xcb_get_property)               \
  CALL(xcb_get_property_reply)         \
  CALL(xcb_get_property_value)         \
  CALL(xcb_get_property_value_length)  \
  CALL(xcb_query_tree)                 \
  CALL(xcb_query_tree_reply)           \
  CALL(xcb_query_tree_children)        \
  CALL(xcb_query_tree_children_length) \
  CALL(xcb_get_window_attributes)      \
  CALL(xcb_get_window_attributes_reply)

struct Xcb {
#define LAUNCHER_XCB_FIELD(name) decltype(&::name) name = nullptr;
  LAUNCHER_XCB_CALLS(LAUNCHER_XCB_FIELD)
#undef LAUNCHER_XCB_FIELD
};

// libxcb's calls, loaded once, on the looking thread; null where it is not installed.
const Xcb* load_xcb() {
  static Xcb calls;
  static bool loaded = false;
  static bool tried = false;
  if (tried) return loaded ? &calls : nullptr;
  tried = true;
  void* library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
#define LAUNCHER_XCB_LOAD(name)                                            \
  calls.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  if (calls.name == nullptr) return nullptr;
  LAUNCHER_XCB_CALLS(LAUNCHER_XCB_LOAD)
#undef LAUNCHER_XCB_LOAD
  loaded = true;
  return &calls;
}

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

// What a look needs to know of one window.
struct Facts {
  xcb_window_t window = XCB_NONE;
  bool viewable = false;  // it and its ancestors are mapped, and it is a program's own window
  bool managed = false;   // a window manager manages it (WM_STATE)
  pid_t pid = 0;          // its _NET_WM_PID, or 0
};

// One connection to the display that DISPLAY names.
class Display {
 public:
  explicit Display(const Xcb& x) : x_(x) {
    int screen_number = 0;
    connection_ = x_.xcb_connect(nullptr, &screen_number);
    if (x_.xcb_connection_has_error(connection_) != 0) return;
    // No opener may inherit the connection.
    const int fd = x_.xcb_get_file_descriptor(connection_);
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    xcb_screen_iterator_t screens = x_.xcb_setup_roots_iterator(x_.xcb_get_setup(connection_));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) x_.xcb_screen_next(&screens);
    if (screens.rem > 0) root_ = screens.data->root;
    pid_atom_ = atom("_NET_WM_PID");
    state_atom_ = atom("WM_STATE");
    clients_atom_ = atom("_NET_CLIENT_LIST");
  }
  ~Display() { x_.xcb_disconnect(connection_); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Whether the display still answers: a broken connection is made again at a later look.
  bool ok() const { return x_.xcb_connection_has_error(connection_) == 0 && root_ != XCB_NONE; }

  // Whether a member of `group` shows a top-level window. The manager's client list holds
  // the windows it manages, but may lag behind them; the root's children are the top-level
  // windows where no manager reparents them, and the frames of one that does, inside which
  // its clients carry WM_STATE, up to two levels down.
  bool shows_window_of(pid_t group) {
    const auto shown = [group](const Facts& facts, bool need_managed) {
      return facts.viewable && (facts.managed || !need_managed) && facts.pid > 0 &&
             getpgid(facts.pid) == group;
    };
    std::vector<xcb_window_t> windows = client_list();
    const std::vector<xcb_window_t> top = children_of({root_});
    windows.insert(windows.end(), top.begin(), top.end());
    std::vector<Facts> level = facts_of(windows);
    for (int depth = 0; depth < 3; ++depth) {
      std::vector<xcb_window_t> frames;
      for (const Facts& facts : level) {
        if (shown(facts, depth > 0)) return true;
        if (facts.viewable && facts.pid == 0) frames.push_back(facts.window);
      }
      if (depth == 2 || frames.empty()) break;
      level = facts_of(children_of(frames));
    }
    return false;
  }

 private:
  xcb_atom_t atom(const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        x_.xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_generic_error_t* error = nullptr;
    const auto reply = owned(x_.xcb_intern_atom_reply(connection_, cookie, &error), error);
    return reply ? reply->atom : XCB_NONE;
  }

  std::vector<xcb_window_t> client_list() {
    const xcb_get_property_cookie_t cookie =
        x_.xcb_get_property(connection_, 0, root_, clients_atom_, XCB_ATOM_WINDOW, 0, 1u << 16);
    xcb_generic_error_t* error = nullptr;
    const auto reply = owned(x_.xcb_get_property_reply(connection_, cookie, &error), error);
    if (!reply || reply->format != 32) return {};
    const auto* first = static_cast<const xcb_window_t*>(x_.xcb_get_property_value(reply.get()));
    return {first, first + x_.xcb_get_property_value_length(reply.get()) / 4};
  }

  // The children of every window in `parents`, asked for all at once.
  std::vector<xcb_window_t> children_of(const std::vector<xcb_window_t>& parents) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    for (const xcb_window_t parent : parents)
      cookies.push_back(x_.xcb_query_tree(connection_, parent));
    std::vector<xcb_window_t> children;
    for (const xcb_query_tree_cookie_t cookie : cookies) {
      xcb_generic_error_t* error = nullptr;
      const auto reply = owned(x_.xcb_query_tree_reply(connection_, cookie, &error), error);
      if (!reply) continue;
      const xcb_window_t* first = x_.xcb_query_tree_children(reply.get());
      children.insert(children.end(), first,
                      first + x_.xcb_query_tree_children_length(reply.get()));
    }
    return children;
  }

  // The facts of every window in `windows`, asked for all at once.
  std::vector<Facts> facts_of(const std::vector<xcb_window_t>& windows) {
    struct Cookies {
      xcb_get_window_attributes_cookie_t attributes;
      xcb_get_property_cookie_t pid;
      xcb_get_property_cookie_t state;
    };
    std::vector<Cookies> asked;
    for (const xcb_window_t window : windows) {
      asked.push_back(
          {x_.xcb_get_window_attributes(connection_, window),
           x_.xcb_get_property(connection_, 0, window, pid_atom_, XCB_ATOM_CARDINAL, 0, 1),
           x_.xcb_get_property(connection_, 0, window, state_atom_, XCB_GET_PROPERTY_TYPE_ANY, 0,
                               0)});
    }
    std::vector<Facts> facts(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
      facts[i].window = windows[i];
      xcb_generic_error_t* error = nullptr;
      const auto attributes = owned(
          x_.xcb_get_window_attributes_reply(connection_, asked[i].attributes, &error), error);
      error = nullptr;
      const auto pid = owned(x_.xcb_get_property_reply(connection_, asked[i].pid, &error), error);
      error = nullptr;
      const auto state =
          owned(x_.xcb_get_property_reply(connection_, asked[i].state, &error), error);
      // Menus and tooltips (override-redirect) and input-only windows show no program.
      facts[i].viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                          attributes->override_redirect == 0 &&
                          attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
      facts[i].managed = state && state->type != XCB_NONE;
      if (pid && pid->format == 32 && x_.xcb_get_property_value_length(pid.get()) >= 4) {
        facts[i].pid = static_cast<pid_t>(
            *static_cast<const std::uint32_t*>(x_.xcb_get_property_value(pid.get())));
      }
    }
    return facts;
  }

  const Xcb& x_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t pid_atom_ = XCB_NONE;
  xcb_atom_t state_atom_ = XCB_NONE;
  xcb_atom_t clients_atom_ = XCB_NONE;
};

// How long a display that could not be reached is left alone before the next try.
constexpr std::chrono::seconds kRetryConnectAfter{1};

}  // namespace

// What the owner and the looking thread share. Only the thread touches the display.
struct ShownWindows::Looker {
  std::mutex mutex;
  std::condition_variable asked;
  pid_t wanted = 0;        // the group to look at next, or 0
  bool busy = false;       // a look is under way
  bool abandoned = false;  // the owner is gone: no more looks, and no more wake-ups
  pid_t looked = 0;        // the group of the last look that finished
  bool shown = false;      // what it found
  std::thread thread;

  std::unique_ptr<Display> display;
  std::chrono::steady_clock::time_point next_connect;

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      asked.wait(lock, [this] { return abandoned || wanted != 0; });
      if (abandoned) return;
      const pid_t group = wanted;
      wanted = 0;
      busy = true;
      lock.unlock();
      const bool found = look(group);
      lock.lock();
      busy = false;
      looked = group;
      shown = found;
      // Under the lock, so that no wake-up reaches a pipe that the owner's end has closed.
      if (!abandoned) wake_waits();
    }
  }

  bool look(pid_t group) {
    if (display && !display->ok()) display.reset();
    if (!display) {
      const auto now = std::chrono::steady_clock::now();
      const char* name = std::getenv("DISPLAY");
      if (now < next_connect || name == nullptr || *name == '\0') return false;
      next_connect = now + kRetryConnectAfter;
      const Xcb* calls = load_xcb();
      if (calls == nullptr) return false;
      display = std::make_unique<Display>(*calls);
      if (!display->ok()) return false;
    }
    return display->shows_window_of(group);
  }
};

ShownWindows::ShownWindows() = default;

ShownWindows::~ShownWindows() {
  if (!looker_) return;
  bool busy = false;
  {
    const std::lock_guard<std::mutex> lock(looker_->mutex);
    looker_->abandoned = true;
    busy = looker_->busy;
  }
  looker_->asked.notify_one();
  // A look that a display holds up may never end: the thread is then left to the process's end.
  if (busy) {
    looker_->thread.detach();
  } else {
    looker_->thread.join();
  }
}

void ShownWindows::look_for(pid_t group) {
  if (!looker_) {
    auto looker = std::make_shared<Looker>();
    // The thread takes no signal: the launcher's handlers run on its own thread.
    sigset_t all;
    sigfillset(&all);
    const SignalsHeld held(all);
    try {
      looker->thread = std::thread([looker] { looker->run(); });
    } catch (const std::system_error&) {
      return;
    }
    looker_ = std::move(looker);
  }
  {
    const std::lock_guard<std::mutex> lock(looker_->mutex);
    if (looker_->busy || looker_->wanted != 0) return;
    looker_->wanted = group;
  }
  looker_->asked.notify_one();
}

bool ShownWindows::seen(pid_t group) const {
  if (!looker_) return false;
  const std::lock_guard<std::mutex> lock(looker_->mutex);
  return looker_->looked == group && looker_->shown;
}
