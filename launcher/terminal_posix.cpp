// The console on POSIX systems: output that never gives up on a slow reader, and the pause's
// key wait with key-at-a-time mode, put back on every path out of it, the way careful
// full-screen programs do.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "terminal.h"

namespace {

// Every catchable signal whose default action ends the process. Each one puts the terminal
// back before it does; the real-time signals, which also end it, are added at run time.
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
termios found_settings;                 // the terminal as the wait found it
termios key_settings;                   // the terminal as the wait set it, as the system keeps it
volatile sig_atomic_t in_key_mode = 0;  // the terminal may hold key_settings: put them back
int wake_pipe[2] = {-1, -1};            // written on a continue, so the wait enters key mode

// Whether the launcher may change the terminal's settings: it is in the foreground, or the
// terminal is not its controlling one (so no one else's foreground).
bool in_foreground() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground == -1 || foreground == getpgrp();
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

// Undoes the launcher's own change to the terminal, whoever is in the foreground now: a shell
// that took the terminal back from a stopped or ended job does not always reset it. Settings
// that someone else made since (a shell's line editor, say) are theirs and stay. Callers have
// SIGTTOU blocked, so the change cannot stop the process.
void restore_found_settings(int when) {
  termios now = {};
  if (tcgetattr(STDIN_FILENO, &now) == 0 && same_settings(now, key_settings)) {
    tcsetattr(STDIN_FILENO, when, &found_settings);
  }
}

// Tells the waiting loop to enter key mode again; safe in a signal handler.
void wake_waiter() {
  const int saved_errno = errno;
  const char byte = 'c';
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

extern "C" void on_ending_signal(int signal_number) {
  if (in_key_mode) restore_found_settings(TCSANOW);
  signal(signal_number, SIG_DFL);
  // Still blocked in this handler: it ends the process the moment the handler returns.
  raise(signal_number);
}

extern "C" void on_stop_signal(int signal_number);

// Every signal that the wait handles: while one of its handlers runs, or while the wait changes
// the terminal, none of the others can cut in.
sigset_t handled_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int other : kEndingSignals) sigaddset(&signals, other);
  for (const int other : kStopSignals) sigaddset(&signals, other);
  sigaddset(&signals, SIGCONT);
  return signals;
}

void catch_signal(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_mask = handled_signals();
  // No SA_RESTART: an interrupted call returns to the wait loop, which re-enters key mode.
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
  wake_waiter();
  errno = saved_errno;
}

extern "C" void on_continue_signal(int) { wake_waiter(); }

using SavedActions = std::vector<std::pair<int, struct sigaction>>;

// Installs `handler` for `signal_number` unless the launcher was started with it ignored, and
// records the action it replaced.
void take_signal(int signal_number, void (*handler)(int), SavedActions& saved) {
  struct sigaction previous = {};
  if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  saved.emplace_back(signal_number, previous);
  catch_signal(signal_number, handler);
}

// Routes every ending, stopping and continuing signal through the terminal's handlers; returns
// the actions to put back afterwards.
SavedActions take_signals() {
  SavedActions saved;
  for (const int signal_number : kEndingSignals)
    take_signal(signal_number, on_ending_signal, saved);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    take_signal(signal_number, on_ending_signal, saved);
  }
#endif
  for (const int signal_number : kStopSignals) take_signal(signal_number, on_stop_signal, saved);
  take_signal(SIGCONT, on_continue_signal, saved);
  return saved;
}

void put_back(const SavedActions& saved) {
  for (const auto& [signal_number, action] : saved) sigaction(signal_number, &action, nullptr);
}

// Switches the terminal to one key at a time without echo, and records the settings as the
// system then holds them. The other handled signals wait meanwhile, so none of them sees the
// terminal changed but the record not yet made. SIGTTOU stays open: should the launcher have
// moved to the background since it looked, it stops rather than change the foreground's
// terminal.
void enter_key_mode() {
  termios keys = found_settings;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  sigset_t others = handled_signals();
  sigdelset(&others, SIGTTOU);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &others, &before);
  key_settings = keys;
  // Marked first, so a SIGTTOU on the way sees the mark; a stop clears it, which is why it is
  // set again after.
  in_key_mode = 1;
  int result = 0;
  while ((result = tcsetattr(STDIN_FILENO, TCSANOW, &keys)) != 0 && errno == EINTR) {
  }
  in_key_mode = result == 0;
  if (in_key_mode) tcgetattr(STDIN_FILENO, &key_settings);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Puts the terminal back. In the foreground it also drops what is still queued on it: the rest
// of a paste that went on past the bound. In the background what is queued is the shell's.
void leave_key_mode() {
  const sigset_t all = handled_signals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &all, &before);
  if (in_key_mode) restore_found_settings(in_foreground() ? TCSAFLUSH : TCSANOW);
  in_key_mode = 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Without the pipe the wait still works, but a continue no longer re-enters key mode.
void open_wake_pipe() {
  if (pipe(wake_pipe) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
    return;
  }
  for (const int fd : wake_pipe) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

void close_wake_pipe() {
  for (int& fd : wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void drain_wake_pipe() {
  char bytes[16];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

// What waiting for input came to.
enum class Input {
  kRead,   // some bytes were read
  kWoken,  // a continue signal asked the wait to start again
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
// Returns true when the pause is over, false when a continue asks to start again.
bool wait_in_background() {
  char byte = 0;
  const ssize_t count = read(STDIN_FILENO, &byte, 1);
  return !(count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK));
}

// One attempt at the key. Returns true when the pause is over (a key, the end of input, an
// error), false when a continue asks to start again.
bool take_key() {
  drain_wake_pipe();
  if (!in_foreground()) return wait_in_background();
  enter_key_mode();
  // Large enough for any key's sequence in one read; what follows is taken below.
  char key[64];
  const Input input = wait_and_read(key, sizeof key, -1);
  if (input == Input::kWoken) return false;
  if (input == Input::kRead) take_rest_of_key();
  return true;
}

void wait_for_terminal_key(std::string_view prompt) {
  const SavedActions saved = take_signals();
  open_wake_pipe();
  write_output(prompt);
  // A continue after a stop: the shell's "Stopped" and "fg" lines have taken the prompt's place.
  const bool output_shown = isatty(STDOUT_FILENO) == 1;
  while (!take_key()) {
    if (output_shown) write_output(prompt);
  }
  leave_key_mode();
  put_back(saved);
  close_wake_pipe();
}

}  // namespace

void write_output(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Left non-blocking by another program: wait until the reader takes some.
      pollfd output = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&output, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return;
  }
}

void wait_for_key(std::string_view prompt) {
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &found_settings) == 0) {
    wait_for_terminal_key(prompt);
    return;
  }
  write_output(prompt);
  char byte = 0;
  wait_and_read(&byte, 1, -1);
}
