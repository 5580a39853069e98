// The console pause's key wait on POSIX systems: key-at-a-time mode, put back on every path out
// of it, the way careful full-screen programs do.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "key_wait.h"
#include "output.h"
#include "wake_pipe.h"

namespace {

// Every catchable signal whose default action ends the process, but the real-time ones, which
// also do and are added at run time. Each one puts the terminal back before it does.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#if defined(__linux__)
    SIGIO,  // ignored by default elsewhere
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The signals that stop the process: the terminal is put back first, and key mode is entered
// again once it continues.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// What the signal handlers share with the wait.
termios found_settings;                 // the terminal as key mode found it, to be put back
termios key_settings;                   // the terminal as key mode set it, as the system keeps it
volatile sig_atomic_t in_key_mode = 0;  // the terminal may hold key_settings: put them back
volatile sig_atomic_t stopped = 0;      // the process stopped and continued since last asked
int wake_pipe[2] = {-1, -1};            // written on a continue, so the wait looks again

// Calls `each` with every signal whose default action ends the process.
template <typename Each>
void for_each_ending_signal(Each each) {
  for (const int signal_number : kEndingSignals) each(signal_number);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    each(signal_number);
  }
#endif
}

// Who the terminal on standard input belongs to, as far as the launcher can tell.
enum class Role {
  kForeground,  // the launcher's controlling terminal, with the launcher in its foreground
  kBackground,  // the launcher's controlling terminal, with another process group in front
  kNotOurs,     // another session's terminal: its reader is unknown
};

Role terminal_role() {
  // Fails for a terminal that is not the caller's controlling one.
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground == -1) return Role::kNotOurs;
  return foreground == getpgrp() ? Role::kForeground : Role::kBackground;
}

bool same_settings(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag) {
    return false;
  }
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return true;
}

bool holds_key_settings() {
  termios now = {};
  return tcgetattr(STDIN_FILENO, &now) == 0 && same_settings(now, key_settings);
}

// Undoes the launcher's own change to the terminal, whoever is in the foreground now: a shell
// that took the terminal back from a stopped or ended job does not always reset it. Settings
// that someone else made since (a shell's line editor, say) are theirs and stay. Callers have
// SIGTTOU blocked, so the change cannot stop the process.
void restore_found_settings(int when) {
  if (holds_key_settings()) tcsetattr(STDIN_FILENO, when, &found_settings);
}

extern "C" void on_ending_signal(int signal_number) {
  if (in_key_mode) restore_found_settings(TCSANOW);
  signal(signal_number, SIG_DFL);
  // Still blocked in this handler: it ends the process the moment the handler returns.
  raise(signal_number);
}

// Every signal that the wait handles: while one of its handlers runs, or while the wait changes
// the terminal, none of the others can cut in.
sigset_t handled_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for_each_ending_signal([&signals](int signal_number) { sigaddset(&signals, signal_number); });
  for (const int other : kStopSignals) sigaddset(&signals, other);
  sigaddset(&signals, SIGCONT);
  return signals;
}

void catch_signal(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_mask = handled_signals();
  // No SA_RESTART: an interrupted call returns to the wait loop, which looks again.
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

extern "C" void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  if (in_key_mode) restore_found_settings(TCSANOW);
  in_key_mode = 0;
  // Stop as the signal would have stopped us, here and now.
  signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  // Continued (or never stopped, in an orphaned process group): wait on in key mode.
  sigprocmask(SIG_BLOCK, &just_this, nullptr);
  catch_signal(signal_number, on_stop_signal);
  stopped = 1;
  wake(wake_pipe);
  errno = saved_errno;
}

extern "C" void on_continue_signal(int) { wake(wake_pipe); }

// Routes every ending, stopping and continuing signal through the wait's handlers while it
// lives, except those that the launcher was started with ignored; then puts back what was there.
class SignalRoute {
 public:
  SignalRoute() {
    for_each_ending_signal([this](int signal_number) { take(signal_number, on_ending_signal); });
    for (const int signal_number : kStopSignals) take(signal_number, on_stop_signal);
    take(SIGCONT, on_continue_signal);
  }
  ~SignalRoute() {
    for (const auto& [signal_number, action] : saved_) sigaction(signal_number, &action, nullptr);
  }
  SignalRoute(const SignalRoute&) = delete;
  SignalRoute& operator=(const SignalRoute&) = delete;

 private:
  void take(int signal_number, void (*handler)(int)) {
    struct sigaction previous = {};
    if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
      return;
    }
    saved_.emplace_back(signal_number, previous);
    catch_signal(signal_number, handler);
  }

  std::vector<std::pair<int, struct sigaction>> saved_;
};

// The pipe through which the handlers wake the wait, open while it lives. Without it the wait
// still works, but a continue no longer re-enters key mode at once.
class WakePipe {
 public:
  WakePipe() { open_wake_pipe(wake_pipe); }
  ~WakePipe() { close_wake_pipe(wake_pipe); }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;
};

// Blocks every handled signal while it lives, so that no handler sees the terminal and the
// record of it disagree.
class HandlersHeld {
 public:
  explicit HandlersHeld(sigset_t held) { sigprocmask(SIG_BLOCK, &held, &before_); }
  ~HandlersHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HandlersHeld(const HandlersHeld&) = delete;
  HandlersHeld& operator=(const HandlersHeld&) = delete;

 private:
  sigset_t before_;
};

// Records the terminal's settings as they are now, switches it to one key at a time without
// echo, and records the settings as the system then holds them. SIGTTOU stays open: should the
// launcher have moved to the background since it looked, it stops rather than change the
// foreground's terminal.
void enter_key_mode() {
  sigset_t others = handled_signals();
  sigdelset(&others, SIGTTOU);
  const HandlersHeld held(others);
  if (tcgetattr(STDIN_FILENO, &found_settings) != 0) return;
  termios keys = found_settings;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  key_settings = keys;
  // Marked first, so a SIGTTOU on the way sees the mark. A stop there clears it and the call
  // fails; the wait then starts again from the settings as they are after the continue.
  in_key_mode = 1;
  in_key_mode = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
  if (in_key_mode) tcgetattr(STDIN_FILENO, &key_settings);
}

// Puts the terminal back. In the foreground it also drops what is still queued on it: the rest
// of a paste that went on past the bound. In the background what is queued is the shell's.
void leave_key_mode() {
  const HandlersHeld held(handled_signals());
  if (in_key_mode) {
    restore_found_settings(terminal_role() == Role::kForeground ? TCSAFLUSH : TCSANOW);
  }
  in_key_mode = 0;
}

// What waiting for input came to.
enum class Input {
  kRead,   // some bytes were read
  kWoken,  // a signal handler asked the wait to look again
  kQuiet,  // nothing arrived in the time given
  kEnded,  // the end of input, or an error
};

// Waits up to `timeout_ms` (-1: for ever) until standard input has bytes, and reads up to
// `size` of them.
Input wait_and_read(char* buffer, std::size_t size, int timeout_ms) {
  for (;;) {
    pollfd watched[] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    const int ready = poll(watched, 2, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Input::kEnded;
    if (ready == 0) return Input::kQuiet;
    if (watched[1].revents != 0) return Input::kWoken;
    const ssize_t count = read(STDIN_FILENO, buffer, size);
    if (count > 0) return Input::kRead;
    // The input may be non-blocking, shared with the shell: a poll that promised more than
    // the read finds just means waiting again.
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return Input::kEnded;
  }
}

// Takes what follows the first byte of a key until the input is quiet, within the bound.
void take_rest_of_key() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(kLongestKeyMilliseconds);
  char discarded[256];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    const int quiet = static_cast<int>(std::min<long long>(left.count(), kQuietMilliseconds));
    if (wait_and_read(discarded, sizeof discarded, quiet) != Input::kRead) return;
  }
}

// From the background a read stops the process through SIGTTIN until it is continued. Where
// that signal is ignored or blocked, or no shell can continue the process (an orphaned group),
// the read fails at once and the pause ends: it can never take a key.
// Returns true when the pause is over, false when a continue asks to look again.
bool wait_in_background() {
  char byte = 0;
  const ssize_t count = read(STDIN_FILENO, &byte, 1);
  return !(count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK));
}

// Waits in key mode until a key, the end of input, or a change that asks to look again: a stop
// and continue, or the loss of the foreground. Returns true when the pause is over.
bool wait_in_key_mode() {
  // Large enough for any key's sequence in one read; what follows is taken below.
  char key[64];
  for (;;) {
    const Input input = wait_and_read(key, sizeof key, kForegroundCheckMilliseconds);
    if (input == Input::kRead) take_rest_of_key();
    if (input == Input::kRead || input == Input::kEnded) return true;
    drain_wake_pipe(wake_pipe);
    // A wrapper script that died lets its shell take the terminal back, and the shell's next
    // line would be typed blind.
    if (terminal_role() != Role::kForeground) {
      leave_key_mode();
      return false;
    }
    // Stopped and continued, or reset by someone while the process was stopped unseen.
    if (!in_key_mode || !holds_key_settings()) {
      in_key_mode = 0;
      return false;
    }
  }
}

// One attempt at the key. Returns true when the pause is over (a key, the end of input, an
// error), false when it is to be tried again.
bool take_key() {
  drain_wake_pipe(wake_pipe);
  if (terminal_role() != Role::kForeground) return wait_in_background();
  enter_key_mode();
  return wait_in_key_mode();
}

void wait_for_terminal_key(std::string_view prompt) {
  const SignalRoute route;
  const WakePipe wake_up;
  write_output(prompt);
  // After a stop, the shell's "Stopped" and "fg" lines have taken the prompt's place.
  const bool output_shown = isatty(STDOUT_FILENO) == 1;
  stopped = 0;
  while (!take_key()) {
    if (stopped && output_shown) write_output(prompt);
    stopped = 0;
  }
  leave_key_mode();
}

}  // namespace

void wait_for_key(std::string_view prompt) {
  if (isatty(STDIN_FILENO) && terminal_role() != Role::kNotOurs) {
    wait_for_terminal_key(prompt);
    return;
  }
  write_output(prompt);
  // On someone else's terminal in line mode, one read takes the line that ends the pause.
  char bytes[256];
  wait_and_read(bytes, isatty(STDIN_FILENO) ? sizeof bytes : 1, -1);
}
