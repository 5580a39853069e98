// The pause's key wait under a pseudo-terminal: the wait on its terminal side, the test typing
// on its controller side and reading the terminal's settings as a shell would find them.
#include "key_wait_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pause_signals_posix.h"
#include "process_support.h"
#include "signals_posix.h"
#include "terminal_support.h"
#include "test_support.h"

namespace {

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
        start_afresh();
      }
    }
    if (!typed_in_time)
      ADD_FAILURE() << c.name << ": never typed within the quiet time in 10 tries";
  }
}

// One key ends the wait once the quiet time after it has passed, long before the longest key.
TEST_F(Terminal, AKeyEndsTheWaitOnceTheQuietTimeAfterItHasPassed) {
  using Clock = std::chrono::steady_clock;
  const pid_t waiter = fork_waiter();
  ASSERT_TRUE(wait_for_key_mode());
  const Clock::time_point typed = Clock::now();
  type("k");
  EXPECT_EQ(finish(waiter), 0);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - typed).count();
  EXPECT_GE(took, kQuietMilliseconds);
  // Load can only add, and is far from adding the longest key's wait.
  EXPECT_LT(took, kLongestKeyMilliseconds);
}

// A key held down, or a paste that never pauses, ends the wait at the longest key, and not
// much later.
TEST_F(Terminal, AKeyThatNeverFallsQuietEndsAtTheLongestKey) {
  using Clock = std::chrono::steady_clock;
  const std::chrono::milliseconds longest(kLongestKeyMilliseconds);
  const std::chrono::milliseconds quiet(kQuietMilliseconds);
  // Room for a loaded machine on the side where load can only add.
  const std::chrono::milliseconds margin(1000);
  bool typed_in_time = false;
  for (int attempt = 0; attempt < 10 && !typed_in_time; ++attempt) {
    const pid_t waiter = fork_waiter();
    const bool key_mode = wait_for_key_mode();
    const Clock::time_point first = Clock::now();
    Clock::time_point last_typed = first;
    Clock::duration longest_gap{};
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(waiter, &status, WNOHANG)) == 0 && Clock::now() - first < 3 * longest) {
      longest_gap = std::max(longest_gap, Clock::now() - last_typed);
      type("x");
      last_typed = Clock::now();
      std::this_thread::sleep_for(quiet / 5);
    }
    const Clock::duration took = Clock::now() - first;
    if (ended == 0) {
      kill(waiter, SIGKILL);
      waitpid(waiter, &status, 0);
    }
    // A typist held past the quiet time ends the key early, rightly: such a try shows nothing.
    typed_in_time = longest_gap < quiet;
    if (typed_in_time) {
      EXPECT_TRUE(key_mode);
      EXPECT_EQ(ended, waiter) << "still waiting after three times the longest key";
      EXPECT_GE(took, longest);
      EXPECT_LE(took, longest + margin);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_TRUE(settings_restored());
    }
    // What was typed after the end is the next reader's, not the wait's: dropped here.
    start_afresh();
  }
  if (!typed_in_time) ADD_FAILURE() << "never typed within the quiet time in 10 tries";
}

// What arrived during a key but was not taken by its bound (a held key, a paste) is dropped
// with the key, so the shell does not run it. The waiter is stopped inside the key, past its
// bound, while the rest arrives, so that it cannot take that rest before it gives up.
TEST_F(Terminal, WhatArrivesPastTheLongestKeyIsDroppedWithIt) {
  std::string rest;
  while (rest.size() < 2000) rest += "echo left over\n";
  bool stopped_inside_key = false;
  for (int attempt = 0; attempt < 10 && !stopped_inside_key; ++attempt) {
    const pid_t waiter = fork_waiter();
    const bool key_mode = wait_for_key_mode();
    type("x");
    // Once the key's first byte has been taken and the wait for its rest has begun, within
    // the quiet time that would end it.
    const bool taken = eventually([this] { return queued_input() == 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMilliseconds / 4));
    kill(waiter, SIGSTOP);
    int status = 0;
    stopped_inside_key = taken && waitpid(waiter, &status, WUNTRACED) == waiter &&
                         WIFSTOPPED(status) && in_key_mode();
    if (stopped_inside_key) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kLongestKeyMilliseconds + 200));
      type(rest);
      // A write reaches the terminal's queue a moment later.
      eventually([&] { return queued_input() >= static_cast<int>(rest.size()); });
    }
    kill(waiter, SIGCONT);
    if (stopped_inside_key) {
      expect_whole_key_taken(waiter, key_mode, "rest typed past the longest key");
    } else {
      // Ended by the quiet time before the stop, on a loaded machine: made again.
      finish(waiter);
      start_afresh();
    }
  }
  if (!stopped_inside_key) ADD_FAILURE() << "never stopped within the quiet time in 10 tries";
}

// The signals that end a process whose every signal is at its default, as the system itself
// tells: one child for each signal that a program may handle, sent that signal, and those that
// it ended. A child that is still there two seconds after its signal was ignored or stopped by
// it. Signals that cannot be sent here (see below) are left out.
std::vector<int> signals_that_end_a_process() {
  std::vector<std::pair<int, pid_t>> children;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    // The C library keeps some for itself (glibc's 32 and 33), and lets no program handle them.
    struct sigaction action = {};
    if (sigaction(signal_number, nullptr, &action) != 0) continue;
    int ready[2];
    if (pipe(ready) != 0) break;
    const pid_t child = fork();
    if (child == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int each = 1; each < NSIG; ++each) signal(each, SIG_DFL);
      // No core dump for the signals that make one: they end it all the same.
      const rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      close(ready[1]);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    [[maybe_unused]] const ssize_t closed = read(ready[0], &byte, 1);
    close(ready[0]);
    children.emplace_back(signal_number, child);
  }
  // Sent all at once, so that the ones that end nothing cost two seconds in all.
  std::vector<std::pair<int, pid_t>> sent;
  for (const auto& [signal_number, child] : children) {
    if (kill(child, signal_number) == 0) {
      sent.emplace_back(signal_number, child);
    } else {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  std::vector<int> ending;
  std::vector<pid_t> left;
  eventually(
      [&] {
        left.clear();
        for (const auto& [signal_number, child] : sent) {
          if (child == 0) continue;
          int status = 0;
          const pid_t waited = waitpid(child, &status, WNOHANG | WUNTRACED);
          if (waited == 0 || (waited == child && WIFSTOPPED(status))) left.push_back(child);
          if (waited == child && WIFSIGNALED(status) && WTERMSIG(status) == signal_number) {
            ending.push_back(signal_number);
          }
        }
        return left.size() == 0;
      },
      std::chrono::seconds(2));
  for (const pid_t child : left) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  std::sort(ending.begin(), ending.end());
  return ending;
}

TEST_F(Terminal, EveryEndingSignalPutsTheSettingsBack) {
  // The system's own list, not the program's, so that a signal the program forgot fails here.
  const std::vector<int> signals = signals_that_end_a_process();
  std::vector<int> handled = ending_signals();
  std::sort(handled.begin(), handled.end());
  std::vector<int> unhandled;
  std::set_difference(signals.begin(), signals.end(), handled.begin(), handled.end(),
                      std::back_inserter(unhandled));
  EXPECT_EQ(unhandled, std::vector<int>{}) << "signals that end the process unhandled";
  for (const int expected : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM}) {
    EXPECT_NE(std::find(signals.begin(), signals.end(), expected), signals.end()) << expected;
  }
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
  ASSERT_EQ(next_report(), kStoppedReport);
  EXPECT_EQ(shown(), "");
  bring_to_foreground();
  EXPECT_TRUE(wait_for_key_mode());
  EXPECT_EQ(shown(), "Press a key> ");
  type("k");
  EXPECT_EQ(job_exit_code(), 0);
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
    ASSERT_EQ(next_report(), kStoppedReport) << c.name;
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

// The CPU time that process `pid` has used so far; an hour where it cannot be read.
std::chrono::nanoseconds process_cpu_time(pid_t pid) {
  clockid_t clock = 0;
  timespec used = {};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) {
    return std::chrono::hours(1);
  }
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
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

  // The CPU time that the waiting thread has used so far.
  std::chrono::nanoseconds cpu_time() {
    clockid_t clock = 0;
    timespec used = {};
    if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &used) != 0) {
      return std::chrono::hours(1);
    }
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
  }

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
  const std::chrono::nanoseconds cpu_before = process_cpu_time(waiter);
  std::this_thread::sleep_for(300ms);
  // Waiting, not reading in a loop: a waiter that spun would use most of the time on the CPU.
  const std::chrono::nanoseconds cpu_used = process_cpu_time(waiter) - cpu_before;
  siginfo_t info = {};
  const bool waited =
      waitid(P_PID, static_cast<id_t>(waiter), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == 0;
  type("k");
  EXPECT_EQ(finish(waiter), 0);
  EXPECT_TRUE(waited);
  EXPECT_LT(cpu_used, 100ms);
  EXPECT_TRUE(settings_restored());
}

TEST(KeyWait, WaitsForTheByteOnANonBlockingPipe) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  fcntl(keys[0], F_SETFL, fcntl(keys[0], F_GETFL) | O_NONBLOCK);
  bool waited = false;
  std::chrono::nanoseconds cpu_used{};
  {
    StdinSwap input(keys[0]);
    Waiter waiter;
    std::this_thread::sleep_for(300ms);
    waited = !waiter.done();
    // Waiting, not reading in a loop: a waiter that spun would use most of the time on the CPU.
    cpu_used = waiter.cpu_time();
    ASSERT_EQ(write(keys[1], "xy", 2), 2);
  }
  EXPECT_TRUE(waited);
  EXPECT_LT(cpu_used, 100ms);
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
