// The pause's key wait under a pseudo-terminal: the wait on its terminal side, the test typing
// on its controller side and reading the terminal's settings as a shell would find them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "terminal.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other tests in this process may have made the system platform, which ignores SIGCHLD
    // and would leave waitpid nothing to report.
    signal(SIGCHLD, SIG_DFL);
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
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (in_key_mode()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  bool settings_restored() {
    termios after = {};
    return tcgetattr(terminal_, &after) == 0 && after.c_lflag == before_.c_lflag &&
           after.c_cc[VMIN] == before_.c_cc[VMIN] && after.c_cc[VTIME] == before_.c_cc[VTIME];
  }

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

  // Forks a child that waits for a key with the terminal as standard input and returns its pid.
  pid_t fork_waiter(void (*prepare)() = [] {}) {
    const pid_t child = fork();
    if (child == 0) {
      const rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      prepare();
      dup2(terminal_, STDIN_FILENO);
      wait_for_key();
      _exit(0);
    }
    return child;
  }

  int controller_ = -1;
  int terminal_ = -1;
  termios before_ = {};
};

TEST_F(Terminal, ReadsOneKeyWithoutEchoOrEnterAndRestoresTheSettings) {
  StdinSwap input(terminal_);
  std::thread waiting(wait_for_key);
  const bool key_mode = wait_for_key_mode();
  type("k");
  waiting.join();
  EXPECT_TRUE(key_mode);
  EXPECT_TRUE(settings_restored());
  EXPECT_EQ(shown(), "");
}

TEST_F(Terminal, TakesTheWholeKeyAndLeavesNothingQueuedForTheNextReader) {
  struct Case {
    const char* name;
    std::string keys;
  };
  const Case cases[] = {
      {"arrow key", "\x1b[A"},
      {"function key", "\x1b[15~"},
      {"key and more typed at once", "kz"},
      {"pasted two-line text", "echo one\necho two\n"},
  };
  for (const Case& c : cases) {
    StdinSwap input(terminal_);
    std::thread waiting(wait_for_key);
    const bool key_mode = wait_for_key_mode();
    type(c.keys);
    waiting.join();
    EXPECT_TRUE(key_mode) << c.name;
    EXPECT_TRUE(settings_restored()) << c.name;
    EXPECT_EQ(next_line_read(), "\n") << c.name;
    shown();
  }
}

TEST_F(Terminal, EveryEndingSignalPutsTheSettingsBack) {
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,      SIGUSR2, SIGALRM,
                         SIGPROF, SIGXCPU, SIGVTALRM, SIGXFSZ, SIGABRT,      SIGSEGV, SIGTRAP,
                         SIGSYS,  SIGBUS,  SIGFPE,    SIGILL,  SIGRTMIN + 1, SIGRTMAX};
  for (const int signal_number : signals) {
    const pid_t child = fork_waiter();
    const bool key_mode = wait_for_key_mode();
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(key_mode) << signal_number;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << signal_number << " gave status " << status;
    EXPECT_TRUE(settings_restored()) << signal_number;
  }
}

TEST_F(Terminal, LeavesASignalThatWasIgnoredAtStartIgnored) {
  // As under nohup.
  const pid_t child = fork_waiter([] { signal(SIGHUP, SIG_IGN); });
  const bool key_mode = wait_for_key_mode();
  kill(child, SIGHUP);
  type("k");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(key_mode);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(settings_restored());
}

// Job control as a shell does it: a session with the pseudo-terminal as its controlling
// terminal, whose leader runs the wait as a job in a process group of its own, takes the
// terminal back when the job stops, and hands it over again on "fg". The test steers it
// through two pipes: the leader reports 's' when the job stops and 'e' with the job's exit
// code when it ends; the test sends 'f' to bring the job to the foreground and continue it.
class JobControl : public Terminal {
 protected:
  void start_job(bool foreground) {
    ASSERT_EQ(pipe(reports_), 0);
    ASSERT_EQ(pipe(commands_), 0);
    leader_ = fork();
    if (leader_ == 0) run_leader(foreground);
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

  void bring_to_foreground() { ASSERT_EQ(write(commands_[1], "f", 1), 1); }

  int job_exit_code() {
    char code = -1;
    return next_report() == 'e' && read(reports_[0], &code, 1) == 1 ? code : -1;
  }

  // The job stops with the terminal as it was found; brought to the foreground, it waits in key
  // mode again and ends on one key, which is not echoed.
  void expect_stopped_as_found_then_a_key_after_fg() {
    ASSERT_EQ(next_report(), 's');
    EXPECT_TRUE(settings_restored());
    bring_to_foreground();
    EXPECT_TRUE(wait_for_key_mode());
    type("k");
    EXPECT_EQ(job_exit_code(), 0);
    EXPECT_TRUE(settings_restored());
    EXPECT_EQ(shown(), "");
  }

  void TearDown() override {
    close(reports_[0]);
    close(commands_[1]);
    if (leader_ > 0) {
      kill(leader_, SIGKILL);
      waitpid(leader_, nullptr, 0);
    }
    Terminal::TearDown();
  }

 private:
  [[noreturn]] void run_leader(bool foreground) {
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
      wait_for_key();
      _exit(0);
    }
    setpgid(job, job);
    for (;;) {
      int status = 0;
      if (waitpid(job, &status, WUNTRACED) != job) _exit(121);
      if (WIFSTOPPED(status)) {
        tcsetpgrp(tty, getpgrp());
        char command = 0;
        if (write(reports_[1], "s", 1) != 1 || read(commands_[0], &command, 1) != 1) _exit(122);
        tcsetpgrp(tty, job);
        kill(-job, SIGCONT);
        continue;
      }
      const char report[] = {'e', static_cast<char>(WIFEXITED(status) ? WEXITSTATUS(status) : 99)};
      _exit(write(reports_[1], report, 2) == 2 ? 0 : 123);
    }
  }

  pid_t leader_ = -1;
  int reports_[2] = {-1, -1};
  int commands_[2] = {-1, -1};
};

TEST_F(JobControl, CtrlZPutsTheSettingsBackAndFgEntersKeyModeAgain) {
  start_job(true);
  ASSERT_TRUE(wait_for_key_mode());
  type("\x1a");  // Ctrl-Z
  expect_stopped_as_found_then_a_key_after_fg();
}

TEST_F(JobControl, AJobStartedInTheBackgroundStopsAndTakesAKeyAfterFg) {
  start_job(false);
  expect_stopped_as_found_then_a_key_after_fg();
}

// Runs wait_for_key on a thread and tells whether it has returned.
class Waiter {
 public:
  Waiter()
      : thread_([this] {
          wait_for_key();
          done_ = true;
        }) {}
  ~Waiter() { thread_.join(); }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  bool done() const { return done_; }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(Terminal, WaitsForTheKeyOnANonBlockingTerminal) {
  fcntl(terminal_, F_SETFL, fcntl(terminal_, F_GETFL) | O_NONBLOCK);
  StdinSwap input(terminal_);
  bool waited = false;
  {
    Waiter waiter;
    EXPECT_TRUE(wait_for_key_mode());
    std::this_thread::sleep_for(300ms);
    waited = !waiter.done();
    type("k");
  }
  EXPECT_TRUE(waited);
  EXPECT_TRUE(settings_restored());
  // The flag belongs to the file description, shared with whoever started the launcher.
  EXPECT_NE(fcntl(terminal_, F_GETFL) & O_NONBLOCK, 0);
}

TEST(KeyWait, WaitsForTheByteOnANonBlockingPipe) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  fcntl(keys[0], F_SETFL, fcntl(keys[0], F_GETFL) | O_NONBLOCK);
  bool waited = false;
  {
    StdinSwap input(keys[0]);
    Waiter waiter;
    std::this_thread::sleep_for(300ms);
    waited = !waiter.done();
    ASSERT_EQ(write(keys[1], "xy", 2), 2);
  }
  EXPECT_TRUE(waited);
  char rest[4] = {};
  EXPECT_EQ(read(keys[0], rest, sizeof rest), 1);
  EXPECT_EQ(rest[0], 'y');
  close(keys[0]);
  close(keys[1]);
}

}  // namespace
