#ifndef LAUNCHER_TESTS_SWAY_SUPPORT_H
#define LAUNCHER_TESTS_SWAY_SUPPORT_H

// A sway compositor of a test's own: headless, with Xwayland or without, with swaybar's tray or
// without, on a runtime folder of its own, ended with the object. sway refuses to run as root: as
// root it runs in a user namespace of its own, as nobody there and root outside, so its sockets
// stay the test's own.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process_support.h"
#include "x_library_xcb.h"

class SwaySession {
 public:
  // Starts sway with its folder in `scratch`, and with `xwayland` an X display of Xwayland's,
  // started with it and answering; with `tray` a bar whose tray keeps the session bus's list of
  // status notifier items (the bus that DBUS_SESSION_BUS_ADDRESS names); error() says what
  // failed, if anything did.
  SwaySession(const std::string& scratch, bool xwayland, bool tray = false)
      : runtime_(scratch + "/sway-runtime"),
        display_file_(scratch + "/sway-display"),
        log_(scratch + "/sway.log") {
    namespace fs = std::filesystem;
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    const std::string config = scratch + "/sway-config";
    std::ofstream settings(config);
    settings << "output HEADLESS-1 resolution 1280x800\n";
    if (xwayland) {
      // sway gives its X display's name only to what it starts.
      settings << "xwayland force\nexec sh -c 'echo \"$DISPLAY\" >" << display_file_
               << ".tmp && mv " << display_file_ << ".tmp " << display_file_ << "'\n";
    } else {
      settings << "xwayland disable\n";
    }
    if (tray) settings << "bar {\n  tray_output *\n}\n";
    settings.close();
    std::vector<const char*> argv = {"sway", "-c", config.c_str(), nullptr};
    // sway refuses root: root runs it in a user namespace of its own, as a user that every
    // Debian system names (nobody), for Xwayland lets in only the clients of a user it can name
    // (with a number no account has, it told every client "Authorization required").
    if (getuid() == 0) {
      argv.insert(argv.begin(), {"unshare", "--user", "--map-user=65534", "--map-group=65534"});
    }
    pid_ =
        start_logged(argv, log_, runtime_,
                     {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"});
    // A loaded machine may take seconds to start it.
    const auto started = [this, xwayland] {
      return found_sockets() && (!xwayland || found_display());
    };
    if (pid_ < 0 || !eventually([&] { return started() || ended(); }, std::chrono::seconds(60)) ||
        ended()) {
      error_ = "sway did not start (it needs a user namespace of its own when run as root): " +
               end_of_file(log_);
    } else if (xwayland && !x_answers()) {
      error_ = "Xwayland did not answer on " + x_display_;
    }
  }
  ~SwaySession() { stop(); }
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }
  const std::string& runtime() const { return runtime_; }
  // Its IPC socket, as SWAYSOCK names it, and its Wayland socket, as WAYLAND_DISPLAY does.
  const std::string& socket() const { return socket_; }
  const std::string& wayland_display() const { return wayland_display_; }
  // Xwayland's display, as DISPLAY names it, where it was asked for.
  const std::string& x_display() const { return x_display_; }

  // Ends sway, if it still runs.
  void stop() {
    if (pid_ > 0 && !ended()) stop_child(pid_);
    pid_ = 0;
  }

 private:
  // Whether sway has ended; it is reaped once.
  bool ended() {
    if (!reaped_ && pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
  }

  bool found_sockets() {
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(runtime_, error)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_socket(error)) continue;
      if (name.rfind("sway-ipc.", 0) == 0) socket_ = entry.path().string();
      if (name.rfind("wayland-", 0) == 0) wayland_display_ = name;
    }
    return !socket_.empty() && !wayland_display_.empty();
  }

  // Whether Xwayland takes a connection: it takes seconds to start, which a test's first
  // client would otherwise spend.
  bool x_answers() const {
    const XcbCalls* xcb = xcb_calls();
    if (xcb == nullptr) return false;
    xcb_connection_t* connection = xcb->xcb_connect(x_display_.c_str(), nullptr);
    const bool answers = xcb->xcb_connection_has_error(connection) == 0;
    xcb->xcb_disconnect(connection);
    return answers;
  }

  bool found_display() {
    std::ifstream file(display_file_);
    std::getline(file, x_display_);
    return !x_display_.empty();
  }

  std::string runtime_;
  std::string display_file_;
  std::string log_;
  std::string x_display_;
  pid_t pid_ = 0;
  bool reaped_ = false;
  std::string socket_;
  std::string wayland_display_;
  std::string error_;
};

// A session bus of a test's own, at a socket in `scratch`, ended with the object.
class BusDaemon {
 public:
  explicit BusDaemon(const std::string& scratch)
      : address_("unix:path=" + scratch + "/bus"), log_(scratch + "/bus.log") {
    const std::string listen = "--address=" + address_;
    pid_ =
        start_logged({"dbus-daemon", "--session", "--nofork", listen.c_str()}, log_, scratch, {});
    const std::string socket = scratch + "/bus";
    if (pid_ < 0 || !eventually([&] { return std::filesystem::exists(socket); })) {
      error_ = "dbus-daemon did not start: " + end_of_file(log_);
    }
  }
  ~BusDaemon() { stop_child(pid_); }
  BusDaemon(const BusDaemon&) = delete;
  BusDaemon& operator=(const BusDaemon&) = delete;

  const std::string& error() const { return error_; }
  // As DBUS_SESSION_BUS_ADDRESS names it.
  const std::string& address() const { return address_; }

  // Whether a client of the bus owns `name`.
  bool owned(const std::string& name) const {
    const std::string command =
        "gdbus call --address '" + address_ +
        "' --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method "
        "org.freedesktop.DBus.NameHasOwner " +
        name + " 2>/dev/null | grep -q true";
    return system(command.c_str()) == 0;
  }

 private:
  std::string address_;
  std::string log_;
  pid_t pid_ = -1;
  std::string error_;
};

#endif  // LAUNCHER_TESTS_SWAY_SUPPORT_H
