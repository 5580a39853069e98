#ifndef LAUNCHER_TESTS_TERMINAL_SUPPORT_H
#define LAUNCHER_TESTS_TERMINAL_SUPPORT_H

// The fixtures of the terminal tests: a pseudo-terminal whose terminal side the pause's key
// wait reads, while the test types on its controller side and reads the terminal's settings as
// a shell would find them; and, over it, a session whose leader runs a job as a shell does.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "key_wait_posix.h"
#include "process_support.h"

// Whether two sets of terminal settings are the same in every field that a program can set.
// Written apart from the launcher's own comparison on purpose: the tests judge what the
// launcher put back, so they must not take its word for it.
inline bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

using namespace std::chrono_literals;

inline void wait_without_prompt() { wait_for_key(""); }

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(controller_, 0);
    ASSERT_EQ(grantpt(controller_), 0);
    ASSERT_EQ(unlockpt(controller_), 0);
    terminal_ = open(ptsname(controller_), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal_, 0);
    ASSERT_EQ(tcgetattr(terminal_, &before_), 0);
  }
  void TearDown() override {
    close(terminal_);
    close(controller_);
  }

  bool in_key_mode() {
    termios now = {};
    return tcgetattr(terminal_, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == 0;
  }

  // Waits until the wait has switched the terminal to reading single keys.
  bool wait_for_key_mode() {
    return eventually([this] { return in_key_mode(); });
  }

  termios settings() {
    termios now = {};
    tcgetattr(terminal_, &now);
    return now;
  }

  void set_settings(const termios& wanted) { ASSERT_EQ(tcsetattr(terminal_, TCSANOW, &wanted), 0); }

  bool settings_restored() { return same_settings(settings(), before_); }

  // What the terminal has shown since the last call.
  std::string shown() {
    std::string text;
    pollfd ready = {controller_, POLLIN, 0};
    char buffer[64];
    while (poll(&ready, 1, 100) > 0) {
      const ssize_t count = read(controller_, buffer, sizeof buffer);
      if (count <= 0) break;
      text.append(buffer, count);
    }
    return text;
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(controller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // How many bytes typed on the terminal no reader has taken yet; -1 if that cannot be told.
  int queued_input() {
    int queued = -1;
    return ioctl(terminal_, FIONREAD, &queued) == 0 ? queued : -1;
  }

  // Ends a line and reads it back from the terminal side, as the shell would after the pause:
  // whatever the wait left queued comes first.
  std::string next_line_read() {
    type("\n");
    pollfd ready = {terminal_, POLLIN, 0};
    if (poll(&ready, 1, 5000) <= 0) return "(nothing)";
    char buffer[256];
    const ssize_t count = read(terminal_, buffer, sizeof buffer);
    return count > 0 ? std::string(buffer, count) : "(nothing)";
  }

  // Forks a child that waits for a key with the terminal as its controlling terminal and
  // standard input, in the terminal's foreground, as from a shell; returns its pid.
  // `prepare` runs just before the wait, and the child's exit code is what `after` returns.
  pid_t fork_waiter(
      void (*prepare)() = [] {}, int (*after)() = [] { return 0; }) {
    const pid_t child = fork();
    if (child == 0) {
      const rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      setsid();
      const int tty = open(ptsname(controller_), O_RDWR);
      if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(120);
      dup2(tty, STDIN_FILENO);
      close(tty);
      prepare();
      wait_without_prompt();
      _exit(after());
    }
    return child;
  }

  // The exit code of a waiter that ended, or -1 if it did not end normally.
  static int finish(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // After a try that showed nothing: drops what was typed and puts the settings back, for the
  // next try.
  void start_afresh() {
    tcflush(terminal_, TCIFLUSH);
    set_settings(before_);
    shown();
  }

  // Checks, for the case `name`, that the waiter entered key mode and ended well, with the
  // settings put back and nothing of the keys left queued for the next reader; drops what the
  // terminal showed.
  void expect_whole_key_taken(pid_t waiter, bool key_mode, const char* name) {
    EXPECT_EQ(finish(waiter), 0) << name;
    EXPECT_TRUE(key_mode) << name;
    EXPECT_TRUE(settings_restored()) << name;
    EXPECT_EQ(next_line_read(), "\n") << name;
    shown();
  }

  int controller_ = -1;
  int terminal_ = -1;
  termios before_ = {};
};

// True once every process in the process group is stopped, as a shell waits to see before it
// calls a job stopped. Any process on the machine may end while /proc is read: that is an
// answer, not an error.
inline bool group_stops(pid_t group) {
  return eventually([group] {
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::optional<ProcessStat> stat = process_stat(std::stoi(name));
      if (stat && stat->group == group && stat->state != 'T' && stat->state != 't') return false;
    }
    return true;
  });
}

// Job control as a shell does it: a session with the pseudo-terminal as its controlling
// terminal, whose leader runs a job in a process group of its own and, like a shell, takes the
// terminal back at once when the job stops or ends. The test steers the leader through two
// pipes: commands one way, reports the other.
enum class Report : char {
  kStopped = 's',  // the job stopped
  kEnded = 'e',    // the job ended; its exit code follows
};
enum class Order : char {
  kForeground = 'f',   // give the job the terminal and continue it, as "fg" does
  kTakeBack = 't',     // take the terminal back
  kSignalJob = 'k',    // signal the job's process group; the signal number follows
  kSignalFirst = 'p',  // signal the job's first process only; the signal number follows
  kQuit = 'q',         // kill what is left of the job, and end
};

constexpr char kStoppedReport = static_cast<char>(Report::kStopped);
constexpr char kEndedReport = static_cast<char>(Report::kEnded);

class JobControl : public Terminal {
 protected:
  // Starts `job` (by default a wait for a key without prompt) with the terminal as its
  // standard input, in the foreground or in the background.
  void start_job(bool foreground, void (*job)() = wait_without_prompt) {
    ASSERT_EQ(pipe(reports_), 0);
    ASSERT_EQ(pipe(commands_), 0);
    leader_ = fork();
    if (leader_ == 0) run_leader(foreground, job);
    close(reports_[1]);
    close(commands_[0]);
  }

  // The next report of the leader, or 0 when none came in time.
  char next_report() {
    pollfd ready = {reports_[0], POLLIN, 0};
    char report = 0;
    if (poll(&ready, 1, 20000) <= 0 || read(reports_[0], &report, 1) != 1) return 0;
    return report;
  }

  void order(Order what, int signal_number = 0) {
    const char bytes[] = {static_cast<char>(what), static_cast<char>(signal_number)};
    const ssize_t size = signal_number == 0 ? 1 : 2;
    ASSERT_EQ(write(commands_[1], bytes, size), size);
  }

  void bring_to_foreground() { order(Order::kForeground); }

  void take_terminal_back() { order(Order::kTakeBack); }

  void send_to_job(int signal_number) { order(Order::kSignalJob, signal_number); }

  void send_to_first_process(int signal_number) { order(Order::kSignalFirst, signal_number); }

  int job_exit_code() {
    char code = -1;
    return next_report() == static_cast<char>(Report::kEnded) && read(reports_[0], &code, 1) == 1
               ? code
               : -1;
  }

  // Ends the leader and whatever is left of the job.
  void end_job() {
    if (leader_ <= 0) return;
    order(Order::kQuit);
    waitpid(leader_, nullptr, 0);
    leader_ = -1;
    close(reports_[0]);
    close(commands_[1]);
  }

  // A process that ended or stopped a moment ago may still be on its way out of a handler.
  bool eventually_restored() {
    return eventually([this] { return settings_restored(); });
  }

  // The job stops with the terminal as it was found; brought to the foreground, it waits in key
  // mode again and ends on one key, which is not echoed.
  void expect_stopped_as_found_then_a_key_after_fg() {
    ASSERT_EQ(next_report(), kStoppedReport);
    EXPECT_TRUE(eventually_restored());
    bring_to_foreground();
    EXPECT_TRUE(wait_for_key_mode());
    type("k");
    EXPECT_EQ(job_exit_code(), 0);
    EXPECT_TRUE(eventually_restored());
    EXPECT_EQ(shown(), "");
  }

  void TearDown() override {
    if (leader_ > 0) {
      kill(leader_, SIGKILL);
      waitpid(leader_, nullptr, 0);
      close(reports_[0]);
      close(commands_[1]);
    }
    Terminal::TearDown();
  }

 private:
  [[noreturn]] void run_leader(bool foreground, void (*job_body)()) {
    setsid();
    const int tty = open(ptsname(controller_), O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(120);
    // A shell ignores SIGTTOU, so that it can hand the terminal to a job and take it back.
    signal(SIGTTOU, SIG_IGN);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      if (foreground) tcsetpgrp(tty, getpgrp());
      signal(SIGTTOU, SIG_DFL);
      dup2(tty, STDIN_FILENO);
      close(tty);
      job_body();
      _exit(0);
    }
    setpgid(job, job);
    bool job_ended = false;
    for (;;) {
      if (!job_ended) job_ended = report_change(tty, job);
      pollfd ready = {commands_[0], POLLIN, 0};
      if (poll(&ready, 1, 2) > 0) obey_next_order(tty, job, job_ended);
    }
  }

  // Reports a stop or the end of the job, taking the terminal back first, as a shell does;
  // returns whether the job has ended.
  bool report_change(int tty, pid_t job) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED | WNOHANG) != job) return false;
    tcsetpgrp(tty, getpgrp());
    const bool ended = !WIFSTOPPED(status);
    const char report[] = {
        static_cast<char>(ended ? Report::kEnded : Report::kStopped),
        static_cast<char>(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status))};
    if (write(reports_[1], report, ended ? 2 : 1) <= 0) _exit(122);
    return ended;
  }

  void obey_next_order(int tty, pid_t job, bool job_ended) {
    char what = static_cast<char>(Order::kQuit);
    if (read(commands_[0], &what, 1) != 1) what = static_cast<char>(Order::kQuit);
    char signal_number = 0;
    switch (static_cast<Order>(what)) {
      case Order::kForeground:
        // A continue that overtook a stop still on its way would leave that process stopped.
        if (!job_ended) group_stops(job);
        tcsetpgrp(tty, job);
        kill(-job, SIGCONT);
        return;
      case Order::kTakeBack:
        tcsetpgrp(tty, getpgrp());
        return;
      case Order::kSignalJob:
        if (read(commands_[0], &signal_number, 1) == 1) kill(-job, signal_number);
        return;
      case Order::kSignalFirst:
        if (read(commands_[0], &signal_number, 1) == 1) kill(job, signal_number);
        return;
      case Order::kQuit:
        kill(-job, SIGKILL);
        _exit(0);
    }
    _exit(123);
  }

  pid_t leader_ = -1;
  int reports_[2] = {-1, -1};
  int commands_[2] = {-1, -1};
};

#endif  // LAUNCHER_TESTS_TERMINAL_SUPPORT_H
