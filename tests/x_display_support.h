#ifndef LAUNCHER_TESTS_X_DISPLAY_SUPPORT_H
#define LAUNCHER_TESTS_X_DISPLAY_SUPPORT_H

// An X display of a test's own: Xvfb, kept off the network, with a window manager on it or
// none, ended with the object. It asks the display through the launcher's own loaded libxcb,
// so a cross build's tests need no X library of the target's at link time.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "process_support.h"
#include "x_library_xcb.h"

class XDisplay {
 public:
  // Starts Xvfb, and then the window manager `manager` ("openbox", "twm") unless it is empty;
  // error() says what failed, if anything did. Without `client_record`, the server has no
  // X-Resource extension, which tells who made a window.
  XDisplay(const std::string& manager, const std::string& scratch, bool client_record = true) {
    if (!start_server(client_record)) return;
    if (manager.empty()) return;
    std::vector<std::string> command = {manager};
    if (manager == "twm") {
      // Without this twm waits for a click to place each new window.
      const std::string settings = scratch + "/twmrc";
      const int fd = open(settings.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const std::string text = "RandomPlacement\nNoTitleFocus\n";
      if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        error_ = "cannot write " + settings;
      }
      if (fd >= 0) close(fd);
      // In a UTF-8 locale twm needs a font set that a display without X's bitmap fonts has
      // not, and ends at once; in the C locale it takes the server's own "fixed".
      command = {"env", "LC_ALL=C", manager, "-f", settings};
    }
    manager_ = start(command);
    // One connection, asked every 50 ms: a loaded machine may take many seconds to start the
    // manager, and a new connection at each look only adds to its load.
    const XcbCalls* xcb = xcb_calls();
    if (xcb == nullptr) {
      error_ = "libxcb is not installed";
      return;
    }
    xcb_connection_t* connection = xcb->xcb_connect(name_.c_str(), nullptr);
    bool ended = false;
    const auto held = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ended = waitpid(manager_, nullptr, WNOHANG) == manager_;
      return ended || managed(*xcb, connection);
    };
    if (manager_ <= 0 || xcb->xcb_connection_has_error(connection) != 0 ||
        !eventually(held, std::chrono::seconds(60))) {
      error_ = manager + " did not take over the display";
    }
    xcb->xcb_disconnect(connection);
    // A manager that ends as it starts may have held the display for a moment.
    if (ended || waitpid(manager_, nullptr, WNOHANG) == manager_) {
      manager_ = 0;
      error_ = manager + " ended as it started";
    }
  }
  ~XDisplay() {
    stop_child(manager_);
    stop_child(server_);
  }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  const std::string& error() const { return error_; }
  // Its name, as DISPLAY gives it (":N").
  const std::string& name() const { return name_; }

 private:
  bool start_server(bool client_record) {
    int numbers[2];
    if (pipe(numbers) != 0) return false;
    const std::string fd = std::to_string(numbers[1]);
    std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten",
                                     "tcp",  "-screen",    "0",        "1280x800x24"};
    if (!client_record) argv.insert(argv.end(), {"-extension", "X-Resource"});
    argv.push_back(nullptr);
    server_ = fork();
    if (server_ == 0) {
      close(numbers[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execvp(argv[0], const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(numbers[1]);
    std::string number;
    char c = 0;
    // Xvfb writes the number once it takes connections; a failed start closes the pipe.
    while (read(numbers[0], &c, 1) == 1 && c != '\n') number += c;
    close(numbers[0]);
    if (number.empty()) {
      error_ = "Xvfb did not start";
      return false;
    }
    name_ = ":" + number;
    return true;
  }

  pid_t start(const std::vector<std::string>& command) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      setenv("DISPLAY", name_.c_str(), 1);
      std::vector<char*> argv;
      for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  // Whether a window manager holds the display: it alone selects the redirection of the
  // root's children, which the root's attributes show among every client's events. Asking
  // for the redirection instead would take it from a manager that is just starting.
  static bool managed(const XcbCalls& xcb, xcb_connection_t* connection) {
    const xcb_window_t root =
        xcb.xcb_setup_roots_iterator(xcb.xcb_get_setup(connection)).data->root;
    xcb_get_window_attributes_reply_t* attributes = xcb.xcb_get_window_attributes_reply(
        connection, xcb.xcb_get_window_attributes(connection, root), nullptr);
    const bool held = attributes != nullptr &&
                      (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
    std::free(attributes);
    return held;
  }

  pid_t server_ = 0;
  pid_t manager_ = 0;
  std::string name_;
  std::string error_;
};

// A display of its own that relays every client to `display` through one process, socat, as
// ssh -X reaches a display: the server then sees each client as the relay.
class XRelay {
 public:
  explicit XRelay(const std::string& display) {
    // A number that no server holds, on the socket in /tmp/.X11-unix alone.
    for (int number = 700 + getpid() % 2000; number < 3000 && name_.empty(); ++number) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      if (access(socket.c_str(), F_OK) == 0) continue;
      socket_ = socket;
      name_ = ":" + std::to_string(number);
    }
    const std::string target = "/tmp/.X11-unix/X" + display.substr(1);
    const std::string listen = "UNIX-LISTEN:" + socket_ + ",fork";
    const std::string connect = "UNIX-CONNECT:" + target;
    relay_ = fork();
    if (relay_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execlp("socat", "socat", listen.c_str(), connect.c_str(), nullptr);
      _exit(127);
    }
    if (!eventually([this] { return access(socket_.c_str(), F_OK) == 0; })) {
      error_ = "socat did not listen on " + socket_;
    }
  }
  ~XRelay() {
    stop_child(relay_);
    unlink(socket_.c_str());
  }
  XRelay(const XRelay&) = delete;
  XRelay& operator=(const XRelay&) = delete;

  const std::string& error() const { return error_; }
  // Its name, as DISPLAY gives it (":N").
  const std::string& name() const { return name_; }

 private:
  pid_t relay_ = 0;
  std::string socket_;
  std::string name_;
  std::string error_;
};

#endif  // LAUNCHER_TESTS_X_DISPLAY_SUPPORT_H
