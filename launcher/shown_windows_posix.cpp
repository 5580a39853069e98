// The looks at the X display and at the windows of sway or KWin, on a thread of their own:
// libxcb has no timeout, and a display that takes the connection but never answers (a stopped
// X server) would otherwise hold the launcher for good.
#include "shown_windows_posix.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "signals_posix.h"
#include "status_items_posix.h"
#include "window_rule.h"
// Each source of windows is built where the configure found its parts.
#ifdef LAUNCHER_X_WINDOWS
#include "display_windows_xcb.h"
#endif
#ifdef LAUNCHER_SWAY_WINDOWS
#include "sway_windows_posix.h"
#endif
#ifdef LAUNCHER_KWIN_WINDOWS
#include "kwin_windows_posix.h"
#include "wayland_library_posix.h"
#endif

namespace {

// How long a source of windows that could not be reached is left alone before the next try.
constexpr std::chrono::seconds kRetryConnectAfter{1};

// One source of windows (the X display, sway, KWin, the tray's items on the session bus), connected
// to at the first look that finds the environment variable naming it set, and again after a broken
// connection, at most once in kRetryConnectAfter.
template <typename Source>
class Reached {
 public:
  // The source, connected through `connect(name)` where needed; null where it is not reached.
  template <typename Connect>
  Source* get(const char* variable, Connect connect) {
    if (source_ && !source_->ok()) source_.reset();
    if (source_) return source_.get();
    const auto now = std::chrono::steady_clock::now();
    const char* name = std::getenv(variable);
    if (now < next_connect_ || name == nullptr || *name == '\0') return nullptr;
    next_connect_ = now + kRetryConnectAfter;
    source_ = connect(name);
    if (source_ && !source_->ok()) source_.reset();
    return source_.get();
  }

 private:
  std::unique_ptr<Source> source_;
  std::chrono::steady_clock::time_point next_connect_;
};

}  // namespace

// What the owner and the looking thread share. Only the thread touches the display.
struct ShownWindows::Looker {
  std::mutex mutex;
  std::condition_variable asked;
  pid_t group = 0;                    // the group of the look asked for
  unsigned long watch = 0;            // and the owner's watch it belongs to
  bool wanted = false;                // a look is asked for
  bool busy = false;                  // a look is under way
  bool abandoned = false;             // the owner is gone: no more looks, and no more wake-ups
  unsigned long shown_for = 0;        // the watch whose look saw a main window, or 0
  unsigned long told_for = 0;         // the watch whose look saw one of a kind its source told
  unsigned long starting_for = 0;     // the watch whose latest look saw a member still starting
  ShownWindows::Reachable reachable;  // what the latest look reached
  std::thread thread;

#ifdef LAUNCHER_X_WINDOWS
  Reached<DisplayWindows> display;
#endif
#ifdef LAUNCHER_SWAY_WINDOWS
  Reached<SwayWindows> sway;
#endif
#ifdef LAUNCHER_KWIN_WINDOWS
  Reached<KwinWindows> kwin;
#endif
  Reached<StatusItems> tray;

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      asked.wait(lock, [this] { return abandoned || wanted; });
      if (abandoned) return;
      const pid_t looked_at = group;
      const unsigned long looked_for = watch;
      wanted = false;
      busy = true;
      lock.unlock();
      const Found found = look(looked_at);
      lock.lock();
      busy = false;
      reachable = found.reachable;
      if (found.window) shown_for = looked_for;
      if (found.window && found.kind_told) told_for = looked_for;
      if (found.starting) {
        starting_for = looked_for;
      } else if (starting_for == looked_for) {
        starting_for = 0;
      }
      // Under the lock, so that no wake-up reaches a pipe that the owner's end has closed.
      if (!abandoned) wake_waits();
    }
  }

  // What one look found of a group.
  struct Found {
    bool window = false;     // a member's main window
    bool kind_told = false;  // told to be one by its source, not taken for one (KWin's)
    bool starting = false;   // none, but a member connected to the display
    ShownWindows::Reachable reachable;
  };

  Found look(pid_t watched) {
    const auto is_member = [watched](std::int64_t process) {
      return getpgid(static_cast<pid_t>(process)) == watched;
    };
    Found found;
    bool connected = false;
#ifdef LAUNCHER_X_WINDOWS
    // A Wayland session with Xwayland has both: an X program's window shows on the display.
    if (DisplayWindows* x = display.get("DISPLAY", connect_display)) {
      found.reachable.x = true;
      found.window = shows_main_window(x->windows(), is_member);
      found.kind_told = found.window;
      connected = !found.window && member_recorded(x->clients(), is_member);
    }
#endif
    if (!found.window) {
      found.window = compositor_shows(is_member, found.reachable.wayland, found.kind_told);
    }
    // A program that lives in the tray shows no window: on Wayland (and on X, with a tray that
    // takes status notifier items) its icon is known from the session bus alone.
    if (!found.window) {
      if (StatusItems* items = tray.get("DBUS_SESSION_BUS_ADDRESS", connect_tray)) {
        found.window = member_recorded(items->processes(), is_member);
        found.kind_told = found.window;
      }
    }
    found.starting = !found.window && connected;
    return found;
  }

  // Whether the Wayland compositor shows a main window of a process for which `is_member`
  // holds; `reached` tells whether its windows could be asked for, `kind_told` whether it tells
  // a window's kind (sway floats a splash; KWin tells nothing that sets one apart). sway's
  // Wayland socket offers no window list: where sway answers, it alone is asked.
  template <typename IsMember>
  bool compositor_shows([[maybe_unused]] const IsMember& is_member, bool& reached,
                        bool& kind_told) {
    reached = false;
    kind_told = false;
#ifdef LAUNCHER_SWAY_WINDOWS
    if (SwayWindows* compositor = sway.get("SWAYSOCK", connect_sway)) {
      reached = true;
      kind_told = true;
      return shows_main_window(compositor->windows(), is_member);
    }
#endif
#ifdef LAUNCHER_KWIN_WINDOWS
    if (KwinWindows* compositor = kwin.get("WAYLAND_DISPLAY", connect_kwin)) {
      reached = true;
      return shows_main_window(compositor->windows(), is_member);
    }
#endif
    return false;
  }

  static std::unique_ptr<StatusItems> connect_tray(const char* address) {
    return std::make_unique<StatusItems>(address);
  }

#ifdef LAUNCHER_X_WINDOWS
  static std::unique_ptr<DisplayWindows> connect_display(const char*) {
    const XcbCalls* calls = xcb_calls();
    if (calls == nullptr) return nullptr;
    return std::make_unique<DisplayWindows>(*calls, xcb_res_calls());
  }
#endif

#ifdef LAUNCHER_SWAY_WINDOWS
  static std::unique_ptr<SwayWindows> connect_sway(const char* socket) {
    return std::make_unique<SwayWindows>(socket);
  }
#endif

#ifdef LAUNCHER_KWIN_WINDOWS
  static std::unique_ptr<KwinWindows> connect_kwin(const char* display) {
    if (wayland_calls() == nullptr) return nullptr;
    return std::make_unique<KwinWindows>(display);
  }
#endif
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

void ShownWindows::watch(pid_t group) {
  group_ = group;
  ++watch_;
}

void ShownWindows::look() {
  // The thread starts at the first look, not the first watch: most entries need none.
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
    if (looker_->busy || looker_->wanted) return;
    looker_->group = group_;
    looker_->watch = watch_;
    looker_->wanted = true;
  }
  looker_->asked.notify_one();
}

bool ShownWindows::main_window_shown() const {
  if (!looker_) return false;
  const std::lock_guard<std::mutex> lock(looker_->mutex);
  return watch_ != 0 && looker_->shown_for == watch_;
}

bool ShownWindows::main_window_kind_told() const {
  if (!looker_) return false;
  const std::lock_guard<std::mutex> lock(looker_->mutex);
  return watch_ != 0 && looker_->told_for == watch_;
}

ShownWindows::Reachable ShownWindows::reachable() const {
  if (!looker_) return {};
  const std::lock_guard<std::mutex> lock(looker_->mutex);
  return looker_->reachable;
}

bool ShownWindows::starting() const {
  if (!looker_) return false;
  const std::lock_guard<std::mutex> lock(looker_->mutex);
  return watch_ != 0 && looker_->starting_for == watch_;
}
