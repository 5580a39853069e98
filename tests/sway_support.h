#ifndef LAUNCHER_TESTS_SWAY_SUPPORT_H
#define LAUNCHER_TESTS_SWAY_SUPPORT_H

// A sway compositor of a test's own: headless, without Xwayland, on a runtime folder of its own,
// ended with the object. sway refuses to run as root: as root it runs in a user namespace of
// its own, as user 1000 there and root outside, so its sockets stay the test's own.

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

class SwaySession {
 public:
  // Starts sway with its folder in `scratch`; error() says what failed, if anything did.
  explicit SwaySession(const std::string& scratch) : runtime_(scratch + "/sway-runtime") {
    namespace fs = std::filesystem;
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    const std::string config = scratch + "/sway-config";
    std::ofstream(config) << "xwayland disable\noutput HEADLESS-1 resolution 1280x800\n";
    std::vector<const char*> argv = {"sway", "-c", config.c_str(), nullptr};
    if (getuid() == 0) {
      argv.insert(argv.begin(), {"unshare", "--user", "--map-user=1000", "--map-group=1000"});
    }
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
      setenv("WLR_BACKENDS", "headless", 1);
      setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
      setenv("WLR_RENDERER", "pixman", 1);
      execvp(argv[0], const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    // A loaded machine may take seconds to start it.
    if (pid_ < 0 ||
        !eventually([this] { return found_sockets() || ended(); }, std::chrono::seconds(60)) ||
        ended()) {
      error_ = "sway did not start (it needs a user namespace of its own when run as root)";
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

  // Ends sway, if it still runs.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  bool ended() { return waitpid(pid_, nullptr, WNOHANG) == pid_; }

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

  std::string runtime_;
  pid_t pid_ = 0;
  std::string socket_;
  std::string wayland_display_;
  std::string error_;
};

#endif  // LAUNCHER_TESTS_SWAY_SUPPORT_H
