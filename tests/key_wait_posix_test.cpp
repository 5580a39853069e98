// The pause's key wait under a pseudo-terminal: the wait on its terminal side, the test typing
// on its controller side and reading the terminal's settings as a shell would find them.
#include "key_wait_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process_support.h"
#include "signals_posix.h"
#include "test_support.h"

namespace {

// Whether two sets of terminal settings are the same in every field that a program can set.
bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

using namespace std::chrono_literals;

void wait_without_prompt() { wait_for_key(""); }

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

TEST_F(Terminal, ReadsOneKeyWithoutEchoOrEnterAndRestoresTheSettings) {
  const pid_t waiter = fork_waiter();
  const bool key_mode = wait_for_key_mode();
  type("k");
  EXPECT_EQ(finish(waiter), 0);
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
    const pid_t waiter = fork_waiter();
    const bool key_mode = wait_for_key_mode();
    type(c.keys);
    expect_whole_key_taken(waiter, key_mode, c.name);
  }
}

// A terminal over ssh or a slow link delivers one key's bytes, or a paste, in pieces.
TEST_F(Terminal, TakesAKeyOrAPasteThatArrivesInPiecesAndLeavesNothingForTheNextReader) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::chrono::milliseconds gap;
  };
  // Gaps well inside the quiet time that ends a key, in all well inside the longest key.
  const std::chrono::milliseconds quiet(kQuietMilliseconds);
  static_assert(kLongestKeyMilliseconds >= 10 * kQuietMilliseconds);
  std::vector<std::string> paste;
  for (int i = 0; i < 128; ++i) {
    std::string line = "echo pasted line " + std::to_string(i) + " ";
    paste.push_back(line + std::string(63 - line.size(), '.') + "\n");
  }
  const Case cases[] = {
      {"arrow key, its tail a fifth of the quiet time later", {"\x1b", "[A"}, quiet / 5},
      {"function key, a byte every twentieth", {"\x1b", "[", "1", "5", "~"}, quiet / 20},
      {"8 KiB paste, 64 bytes every fiftieth", paste, quiet / 50},
  };
  using Clock = std::chrono::steady_clock;
  for (const Case& c : cases) {
    // A loaded machine may hold the typist past the quiet time, and the wait then rightly
    // takes the pieces so far as the key. Such a try shows nothing, and is made again.
    bool typed_in_time = false;
    for (int attempt = 0; attempt < 10 && !typed_in_time; ++attempt) {
      const pid_t waiter = fork_waiter();
      const bool key_mode = wait_for_key_mode();
      const Clock::time_point first = Clock::now();
      Clock::time_point last_typed = first;
      Clock::duration longest_gap{};
      for (const std::string& piece : c.pieces) {
        longest_gap = std::max(longest_gap, Clock::now() - last_typed);
        type(piece);
        last_typed = Clock::now();
        std::this_thread::sleep_for(c.gap);
      }
      typed_in_time =
          longest_gap < quiet &&
          last_typed - first < std::chrono::milliseconds(kLongestKeyMilliseconds) - quiet;
      if (typed_in_time) {
        expect_whole_key_taken(waiter, key_mode, c.name);
      } else {
        finish(waiter);
        tcflush(terminal_, TCIFLUSH);
        set_settings(before_);
        shown();
      }
    }
    if (!typed_in_time)
      ADD_FAILURE() << c.name << ": never typed within the quiet time in 10 tries";
  }
}

TEST_F(Terminal, EveryEndingSignalPutsTheSettingsBack) {
  const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,      SIGUSR2, SIGALRM,
                         SIGPROF, SIGXCPU, SIGVTALRM, SIGXFSZ, SIGABRT,      SIGSEGV, SIGTRAP,
                         SIGSYS,  SIGBUS,  SIGFPE,    SIGILL,  SIGRTMIN + 1, SIGRTMAX};
  std::string not_sendable;
  for (const int signal_number : signals) {
    const pid_t child = fork_waiter();
    const bool key_mode = wait_for_key_mode();
    if (kill(child, signal_number) != 0) {
      // qemu's user-mode emulation keeps the host's highest real-time signals for itself and
      // cannot carry them: there nothing can end the waiter with them.
      ASSERT_TRUE(kUnderEmulation && errno == EINVAL)
          << signal_number << ": " << std::strerror(errno);
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      not_sendable += " " + std::to_string(signal_number);
      continue;
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(key_mode) << signal_number;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << signal_number << " gave status " << status;
    EXPECT_TRUE(settings_restored()) << signal_number;
  }
  if (!not_sendable.empty())
    std::cout << "not sendable here, so not tested:" << not_sendable << "\n";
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

// True once every process in the process group is stopped, as a shell waits to see before it
// calls a job stopped. Any process on the machine may end while /proc is read: that is an
// answer, not an error.
bool group_stops(pid_t group) {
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
// pipes. The leader reports 's' when the job stops and 'e' with the job's exit code when it
// ends. It takes the commands 'f' (give the job the terminal and continue it, as "fg" does),
// 't' (take the terminal back), 'k' followed by a signal number (signal the job's process
// group), 'p' followed by one (signal the job's first process only) and 'q' (kill what is left
// of the job and end).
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

  void command(const std::string& bytes) {
    ASSERT_EQ(write(commands_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  void bring_to_foreground() { command("f"); }

  void send_to_job(int signal_number) { command({'k', static_cast<char>(signal_number)}); }

  void send_to_first_process(int signal_number) {
    command({'p', static_cast<char>(signal_number)});
  }

  int job_exit_code() {
    char code = -1;
    return next_report() == 'e' && read(reports_[0], &code, 1) == 1 ? code : -1;
  }

  // Ends the leader and whatever is left of the job.
  void end_job() {
    if (leader_ <= 0) return;
    command("q");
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
    ASSERT_EQ(next_report(), 's');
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
      int status = 0;
      const pid_t changed = job_ended ? 0 : waitpid(job, &status, WUNTRACED | WNOHANG);
      if (changed == job) {
        tcsetpgrp(tty, getpgrp());
        job_ended = !WIFSTOPPED(status);
        const char report[] = {
            job_ended ? 'e' : 's',
            static_cast<char>(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status))};
        if (write(reports_[1], report, job_ended ? 2 : 1) <= 0) _exit(122);
      }
      pollfd ready = {commands_[0], POLLIN, 0};
      if (poll(&ready, 1, 2) <= 0) continue;
      char command = 0;
      if (read(commands_[0], &command, 1) != 1) command = 'q';
      char signal_number = 0;
      if (command == 'f') {
        // A continue that overtook a stop still on its way would leave that process stopped.
        if (!job_ended) group_stops(job);
        tcsetpgrp(tty, job);
        kill(-job, SIGCONT);
      } else if (command == 't') {
        tcsetpgrp(tty, getpgrp());
      } else if (command == 'k' && read(commands_[0], &signal_number, 1) == 1) {
        kill(-job, signal_number);
      } else if (command == 'p' && read(commands_[0], &signal_number, 1) == 1) {
        kill(job, signal_number);
      } else if (command == 'q') {
        kill(-job, SIGKILL);
        _exit(0);
      }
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

TEST_F(JobControl, InTheBackgroundWithSigttouIgnoredTheTerminalIsLeftAlone) {
  // As `(trap '' TTOU; exec launcher) &` starts it: changing the terminal would not stop it.
  start_job(false, [] {
    signal(SIGTTOU, SIG_IGN);
    wait_for_key("");
  });
  // Stopped by its read from the background, never having touched the terminal.
  expect_stopped_as_found_then_a_key_after_fg();
}

TEST_F(JobControl, InTheBackgroundWithSigttouAndSigttinIgnoredThePauseEnds) {
  start_job(false, [] {
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    wait_for_key("");
  });
  EXPECT_EQ(job_exit_code(), 0);
  EXPECT_TRUE(settings_restored());
}

TEST_F(JobControl, AContinueShowsThePromptAgainOnATerminal) {
  start_job(true, [] {
    dup2(STDIN_FILENO, STDOUT_FILENO);
    wait_for_key("Press a key> ");
  });
  ASSERT_TRUE(wait_for_key_mode());
  EXPECT_EQ(shown(), "Press a key> ");
  type("\x1a");  // Ctrl-Z
  ASSERT_EQ(next_report(), 's');
  EXPECT_EQ(shown(), "");
  bring_to_foreground();
  EXPECT_TRUE(wait_for_key_mode());
  EXPECT_EQ(shown(), "Press a key> ");
  type("k");
  EXPECT_EQ(job_exit_code(), 0);
}

// The real launcher at its pause under a dash script, as `sh wrapper.sh` runs it: the script and
// the launcher share the job's process group, and the script stops or dies first.
void run_launcher_under_a_script() {
  const std::string folder = std::getenv("LAUNCHER_TEST_FOLDER");
  const int null_output = open("/dev/null", O_WRONLY);
  if (chdir(folder.c_str()) != 0 || null_output < 0) _exit(124);
  dup2(null_output, STDOUT_FILENO);
  execl("/bin/sh", "sh", "-c", "\"$1\"; exit $?", "sh", LAUNCHER_BINARY, nullptr);
  _exit(125);
}

TEST_F(JobControl, UnderAWrapperScriptTheTerminalIsAsFoundWhateverTheShellDoesFirst) {
  TempDir folder;
  write_file(folder.path() / "websites.txt", "0\n");
  const ScopedEnvironmentVariable list_folder("LAUNCHER_TEST_FOLDER", folder.path().string());
  struct Case {
    const char* name;
    int signal_number;
    bool taken_back_first;  // the shell holds the terminal before the signal arrives
  };
  const Case cases[] = {
      {"Ctrl-Z, then the shell takes the terminal", SIGTSTP, false},
      {"Ctrl-Z, the shell holding the terminal", SIGTSTP, true},
      {"kill -TERM, then the shell takes the terminal", SIGTERM, false},
      {"kill -TERM, the shell holding the terminal", SIGTERM, true},
      {"Ctrl-\\, then the shell takes the terminal", SIGQUIT, false},
      {"kill -HUP, the shell holding the terminal", SIGHUP, true},
  };
  for (int round = 0; round < 4; ++round) {
    for (const Case& c : cases) {
      const std::string name = c.name + (" round " + std::to_string(round));
      start_job(true, run_launcher_under_a_script);
      ASSERT_TRUE(wait_for_key_mode()) << name;
      if (c.taken_back_first) command("t");
      send_to_job(c.signal_number);
      const char report = next_report();
      EXPECT_TRUE(eventually_restored()) << name;
      if (c.signal_number == SIGTSTP) {
        // The script stopped, and so did the launcher: fg takes up the pause.
        EXPECT_EQ(report, 's') << name;
        bring_to_foreground();
        EXPECT_TRUE(wait_for_key_mode()) << name;
        type("k");
        EXPECT_EQ(job_exit_code(), 0) << name;
        EXPECT_TRUE(eventually_restored()) << name;
      } else {
        EXPECT_EQ(report, 'e') << name;
      }
      end_job();
      shown();
    }
  }
}

// As after `setsid launcher`, or `su` without a terminal of its own: the terminal is another
// session's, whose leader is reading it.
TEST_F(JobControl, ATerminalThatIsNotItsControllingOneIsNeverChanged) {
  start_job(true, [] {
    // The prompt on the terminal too, where the test sees it.
    dup2(STDIN_FILENO, STDOUT_FILENO);
    const pid_t waiter = fork();
    if (waiter == 0) {
      setsid();
      wait_for_key("waiting");
      _exit(0);
    }
    int status = 0;
    waitpid(waiter, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
  });
  // From the prompt on the wait is under way: a change to the terminal would come at once.
  std::string prompt;
  ASSERT_TRUE(eventually([&] { return (prompt += shown()).find("waiting") != std::string::npos; }));
  const bool changed = eventually([this] { return !same_settings(settings(), before_); }, 500ms);
  EXPECT_FALSE(changed);
  // In line mode a key and Enter end the wait.
  type("k\n");
  EXPECT_EQ(job_exit_code(), 0);
  EXPECT_TRUE(same_settings(settings(), before_));
}

// The settings to put back are those that the terminal holds as key mode starts, in the
// foreground, not those it held when the wait began.
TEST_F(JobControl, PutsBackTheSettingsThatItFoundOnEnteringKeyMode) {
  termios raw = before_;  // as a shell's line editor holds the terminal while it reads
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON));
  termios new_interrupt = before_;  // as after `stty intr ^G` at the shell
  new_interrupt.c_cc[VINTR] = 0x07;
  struct Case {
    const char* name;
    bool foreground;    // started in the foreground, then stopped with Ctrl-Z
    termios at_start;   // the terminal as the job starts
    termios before_fg;  // the terminal as the shell hands it over with fg
  };
  const Case cases[] = {
      {"started in the background while the shell reads raw", false, raw, before_},
      {"a setting changed while stopped", true, before_, new_interrupt},
  };
  for (const Case& c : cases) {
    set_settings(c.at_start);
    start_job(c.foreground);
    if (c.foreground) {
      ASSERT_TRUE(wait_for_key_mode()) << c.name;
      type("\x1a");  // Ctrl-Z
    }
    ASSERT_EQ(next_report(), 's') << c.name;
    set_settings(c.before_fg);
    bring_to_foreground();
    EXPECT_TRUE(wait_for_key_mode()) << c.name;
    type("k");
    EXPECT_EQ(job_exit_code(), 0) << c.name;
    EXPECT_TRUE(same_settings(settings(), c.before_fg)) << c.name;
    end_job();
    set_settings(before_);
    shown();
  }
}

TEST_F(JobControl, AWrapperKilledAtThePauseLeavesTheTerminalAsFound) {
  TempDir folder;
  write_file(folder.path() / "websites.txt", "0\n");
  const ScopedEnvironmentVariable list_folder("LAUNCHER_TEST_FOLDER", folder.path().string());
  for (const int signal_number : {SIGKILL, SIGTERM}) {
    start_job(true, run_launcher_under_a_script);
    ASSERT_TRUE(wait_for_key_mode()) << signal_number;
    // The shell takes the terminal back as its job, the script, ends; the launcher lives on.
    command("t");
    send_to_first_process(signal_number);
    EXPECT_EQ(next_report(), 'e') << signal_number;
    EXPECT_TRUE(eventually_restored()) << signal_number;
    end_job();
    shown();
  }
}

TEST_F(JobControl, AContinueWithoutAStopDoesNotShowThePromptAgain) {
  start_job(true, [] {
    dup2(STDIN_FILENO, STDOUT_FILENO);
    wait_for_key("Press a key> ");
  });
  ASSERT_TRUE(wait_for_key_mode());
  EXPECT_EQ(shown(), "Press a key> ");
  for (int i = 0; i < 3; ++i) send_to_job(SIGCONT);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(shown(), "");
  EXPECT_TRUE(in_key_mode());
  type("k");
  EXPECT_EQ(job_exit_code(), 0);
  EXPECT_TRUE(eventually_restored());
}

// Runs wait_for_key on a thread and tells whether it has returned.
class Waiter {
 public:
  Waiter()
      : thread_([this] {
          wait_without_prompt();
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
  // The flag belongs to the file description, shared with whoever started the launcher, and
  // stays set.
  const pid_t waiter =
      fork_waiter([] { fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK); },
                  [] { return (fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK) != 0 ? 0 : 121; });
  EXPECT_TRUE(wait_for_key_mode());
  std::this_thread::sleep_for(300ms);
  siginfo_t info = {};
  const bool waited =
      waitid(P_PID, static_cast<id_t>(waiter), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == 0;
  type("k");
  EXPECT_EQ(finish(waiter), 0);
  EXPECT_TRUE(waited);
  EXPECT_TRUE(settings_restored());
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

TEST(KeyWait, AWakeUpDuringThePauseIsNotAKey) {
  // As when an opener's leftover is reaped during the pause: its handler wakes every wait.
  const SignalRoutes routes;
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(write(keys[1], "xy", 2), 2);
  wake_waits();
  {
    StdinSwap input(keys[0]);
    wait_for_key("");
  }
  // The pause took its one byte rather than ending on the wake-up.
  char rest[4] = {};
  EXPECT_EQ(read(keys[0], rest, sizeof rest), 1);
  EXPECT_EQ(rest[0], 'y');
  close(keys[0]);
  close(keys[1]);
}

}  // namespace
