#ifndef LAUNCHER_TESTS_KWIN_SUPPORT_H
#define LAUNCHER_TESTS_KWIN_SUPPORT_H

// A KWin compositor of a test's own: kwin_wayland's virtual output, in a session bus of its
// own, on a runtime folder and home of its own, ended with the object. Its window management is
// granted as installed .desktop files grant it (the manual page's text).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process_support.h"

// A .desktop file that grants KWin's window management to the program its Exec= names:
// installed in the session's home, as a user installs one, or in a system data folder of the
// session's own, as a package does.
struct KwinGrant {
  std::string name;  // the file's name, as "launcher.desktop"
  std::string text;
  bool in_home = true;
};

// The grant the window tests install for `program` (a path).
inline KwinGrant test_grant(const std::string& program) {
  return {"launcher-test.desktop",
          "[Desktop Entry]\nType=Application\nName=launcher\nExec=" + program +
              "\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_plasma_window_management\n"};
}

class KwinSession {
 public:
  // The socket's name, as WAYLAND_DISPLAY gives it.
  static constexpr const char* kDisplay = "launcher-kwin";

  // Starts `kwin_wayland` (a path) with its folders in `scratch`, with `grants` installed;
  // error() says what failed, if anything did.
  KwinSession(const std::string& scratch, const std::string& kwin_wayland,
              const std::vector<KwinGrant>& grants)
      : runtime_(scratch + "/kwin-runtime"),
        home_(scratch + "/kwin-home"),
        pid_file_(scratch + "/kwin-pid"),
        log_(scratch + "/kwin.log") {
    namespace fs = std::filesystem;
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    const fs::path applications = fs::path(home_) / ".local/share/applications";
    const std::string system_data = scratch + "/kwin-system";
    fs::create_directories(applications);
    fs::create_directories(fs::path(system_data) / "applications");
    for (const KwinGrant& grant : grants) {
      const fs::path folder = grant.in_home ? applications : fs::path(system_data) / "applications";
      std::ofstream(folder / grant.name) << grant.text;
    }
    // Debian's kwin_wayland carries a file capability that a container may refuse to raise,
    // and then cannot start it; a copy carries none. It must keep its name, by which it finds
    // its own plug-ins.
    const fs::path copy = fs::path(scratch) / "kwin-bin" / "kwin_wayland";
    fs::create_directories(copy.parent_path());
    std::error_code error;
    fs::copy_file(kwin_wayland, copy, fs::copy_options::overwrite_existing, error);
    if (error) {
      error_ = "cannot copy " + kwin_wayland + ": " + error.message();
      return;
    }
    // The shell records KWin's own number, which dbus-run-session does not give.
    const std::string command =
        "echo $$ >" + pid_file_ + ".tmp && mv " + pid_file_ + ".tmp " + pid_file_ + " && exec " +
        copy.string() + " --virtual --no-lockscreen --width 1280 --height 800 --socket " + kDisplay;
    const std::vector<const char*> argv = {"dbus-run-session", "--",   "sh", "-c",
                                           command.c_str(),    nullptr};
    // KWin reads its grants and settings from the home of its own alone; Plasma 6's reads
    // grants only through the menu that a Plasma login names.
    session_ = start_logged(argv, log_, runtime_,
                            {"HOME=" + home_, "XDG_DATA_HOME=" + home_ + "/.local/share",
                             "XDG_CONFIG_HOME=" + home_ + "/.config",
                             "XDG_CACHE_HOME=" + home_ + "/.cache", "XDG_MENU_PREFIX=plasma-",
                             "XDG_DATA_DIRS=" + system_data + ":/usr/local/share:/usr/share"},
                            true);
    // A loaded machine may take seconds to start it.
    const std::string socket = runtime_ + "/" + kDisplay;
    const auto started = [&] { return access(socket.c_str(), F_OK) == 0 && read_pid(); };
    if (session_ < 0 ||
        !eventually([&] { return started() || ended(); }, std::chrono::seconds(60)) || ended()) {
      error_ = "kwin_wayland did not start: " + end_of_file(log_);
    }
  }
  ~KwinSession() { stop(); }
  KwinSession(const KwinSession&) = delete;
  KwinSession& operator=(const KwinSession&) = delete;

  const std::string& error() const { return error_; }
  // KWin's own process.
  pid_t pid() const { return pid_; }
  const std::string& runtime() const { return runtime_; }

  // Ends KWin and its session bus, if they still run.
  void stop() {
    if (session_ <= 0) return;
    if (!ended()) {
      kill(-session_, SIGTERM);
      if (!eventually([this] { return ended(); }, std::chrono::seconds(5))) {
        kill(-session_, SIGKILL);
        waitpid(session_, nullptr, 0);
      }
    }
    // What the session left, KWin among it where only the bus ended.
    kill(-session_, SIGKILL);
    session_ = 0;
  }

 private:
  // Whether the session has ended; it is reaped once.
  bool ended() {
    if (!reaped_ && session_ > 0 && waitpid(session_, nullptr, WNOHANG) == session_) {
      reaped_ = true;
    }
    return reaped_;
  }

  bool read_pid() {
    std::ifstream file(pid_file_);
    file >> pid_;
    return pid_ > 0;
  }

  std::string runtime_;
  std::string home_;
  std::string pid_file_;
  std::string log_;
  pid_t session_ = 0;  // dbus-run-session, leader of the session's process group
  pid_t pid_ = 0;
  bool reaped_ = false;
  std::string error_;
};

#endif  // LAUNCHER_TESTS_KWIN_SUPPORT_H
