// The pause's key wait on POSIX terminals: key-at-a-time mode, and putting the terminal back on
// every path out of it, the way careful full-screen programs do.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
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
volatile sig_atomic_t in_key_mode = 0;  // the terminal is in key mode and must be put back
int wake_pipe[2] = {-1, -1};            // written on a continue, so the wait enters key mode

// Puts the terminal back, unless the launcher runs in the background of its controlling
// terminal: the shell's own settings are in force there, not to be overwritten. A terminal that
// is not the controlling one has no foreground, and is put back.
void restore_found_settings() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground == -1 || foreground == getpgrp()) {
    tcsetattr(STDIN_FILENO, TCSANOW, &found_settings);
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
  if (in_key_mode) restore_found_settings();
  signal(signal_number, SIG_DFL);
  // Still blocked in this handler: it ends the process the moment the handler returns.
  raise(signal_number);
}

extern "C" void on_stop_signal(int signal_number);

void catch_signal(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  // No handler interrupts another: each must see in_key_mode as the one before left it.
  sigemptyset(&action.sa_mask);
  for (const int other : kEndingSignals) sigaddset(&action.sa_mask, other);
  for (const int other : kStopSignals) sigaddset(&action.sa_mask, other);
  sigaddset(&action.sa_mask, SIGCONT);
  // No SA_RESTART: an interrupted call returns to the wait loop, which re-enters key mode.
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

extern "C" void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  if (in_key_mode) restore_found_settings();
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

// Switches the terminal to one key at a time without echo. From the background this stops the
// process (SIGTTOU) until it is brought to the foreground, and then goes on.
void enter_key_mode() {
  termios keys = found_settings;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  // Marked first, so a signal that lands during the change still puts the terminal back; a
  // stop on the way clears the mark, which is why it is set again after.
  in_key_mode = 1;
  int result = 0;
  while ((result = tcsetattr(STDIN_FILENO, TCSANOW, &keys)) != 0 && errno == EINTR) {
  }
  in_key_mode = result == 0;
}

// Puts the terminal back and drops what is still queued on it: the rest of a pasted text, or of
// a key that arrived in pieces.
void leave_key_mode() {
  if (!in_key_mode) return;
  while (tcsetattr(STDIN_FILENO, TCSAFLUSH, &found_settings) != 0 && errno == EINTR) {
  }
  in_key_mode = 0;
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
  while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

// Waits until `fd` has input (or has ended or failed), and reads up to `size` bytes of it.
// Returns when it has read something, at the end of input, or on an error. A continue signal
// re-enters key mode meanwhile.
void wait_and_read(int fd, char* buffer, std::size_t size) {
  for (;;) {
    pollfd watched[] = {{fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) {
      drain_wake_pipe();
      enter_key_mode();
      continue;
    }
    if (watched[0].revents == 0) continue;
    // The input may be non-blocking, shared with the shell: a poll that promised more than
    // the read finds just means waiting again.
    if (read(fd, buffer, size) < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    }
    return;
  }
}

void wait_for_terminal_key() {
  const SavedActions saved = take_signals();
  open_wake_pipe();
  enter_key_mode();
  // Large enough for any key's sequence in one read; anything beyond it is dropped below.
  char key[64];
  wait_and_read(STDIN_FILENO, key, sizeof key);
  leave_key_mode();
  put_back(saved);
  close_wake_pipe();
}

}  // namespace

void wait_for_key() {
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &found_settings) == 0) {
    wait_for_terminal_key();
    return;
  }
  char byte = 0;
  wait_and_read(STDIN_FILENO, &byte, 1);
}
