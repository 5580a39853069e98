// The console pause's key wait on POSIX systems: key-at-a-time mode, put back on every path out
// of it, the way careful full-screen programs do.
#include "key_wait_posix.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "key_mode_posix.h"
#include "output_posix.h"
#include "signals_posix.h"
#include "wait_pieces.h"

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

// Set by the stop handler: the process stopped and continued since the wait last asked.
volatile sig_atomic_t stopped = 0;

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

extern "C" void on_ending_signal(int signal_number) {
  drop_key_mode();
  signal(signal_number, SIG_DFL);
  // Still blocked in this handler: it ends the process the moment the handler returns.
  raise(signal_number);
}

extern "C" void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  drop_key_mode();
  // Stop as the signal would have stopped us, here and now, then take the signal again.
  struct sigaction by_default = {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  struct sigaction ours = {};
  sigaction(signal_number, &by_default, &ours);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  // Continued (or never stopped, in an orphaned process group): wait on in key mode.
  sigprocmask(SIG_BLOCK, &just_this, nullptr);
  sigaction(signal_number, &ours, nullptr);
  stopped = 1;
  wake_waits();
  errno = saved_errno;
}

extern "C" void on_continue_signal(int) { wake_waits(); }

// Routes every ending, stopping and continuing signal through the wait's handlers, except
// those that the launcher was started with ignored. No SA_RESTART: an interrupted call returns
// to the wait loop, which looks again.
void route_wait_signals(SignalRoutes& routes) {
  const sigset_t held = handled_signals();
  for_each_ending_signal([&](int signal_number) {
    routes.route_unless_ignored(signal_number, on_ending_signal, held, 0);
  });
  for (const int signal_number : kStopSignals) {
    routes.route_unless_ignored(signal_number, on_stop_signal, held, 0);
  }
  routes.route_unless_ignored(SIGCONT, on_continue_signal, held, 0);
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
    pollfd watched[] = {{STDIN_FILENO, POLLIN, 0}, {wake_descriptor(), POLLIN, 0}};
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
void read_rest_of_key() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(kLongestKeyMilliseconds);
  char discarded[256];
  for (;;) {
    const int left = milliseconds_until(Clock::now(), deadline);
    if (left == 0) return;
    const Input input =
        wait_and_read(discarded, sizeof discarded, std::min(left, kQuietMilliseconds));
    // Any handler wakes the wait, the reaping of an opener's leftover among them.
    if (input == Input::kWoken) drain_wakeups();
    if (input != Input::kRead && input != Input::kWoken) return;
  }
}

// How one attempt at the key ended.
enum class Attempt {
  kOver,       // a key, the end of input or an error: the pause is over
  kLookAgain,  // a stop and continue, or a change of foreground: try again
};

// From the background a read stops the process through SIGTTIN until it is continued. Where
// that signal is ignored or blocked, or no shell can continue the process (an orphaned group),
// the read fails at once and the pause ends: it can never take a key.
Attempt wait_in_background() {
  char byte = 0;
  const ssize_t count = read(STDIN_FILENO, &byte, 1);
  const bool interrupted = count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
  return interrupted ? Attempt::kLookAgain : Attempt::kOver;
}

// Waits in key mode until a key, the end of input, or a change that asks to look again: a stop
// and continue, or the loss of the foreground.
Attempt wait_in_key_mode(const KeyMode& mode) {
  // Large enough for any key's sequence in one read; what follows is taken below.
  char key[64];
  for (;;) {
    const Input input = wait_and_read(key, sizeof key, kForegroundCheckMilliseconds);
    if (input == Input::kRead) read_rest_of_key();
    if (input == Input::kRead || input == Input::kEnded) return Attempt::kOver;
    drain_wakeups();
    // A wrapper script that died lets its shell take the terminal back, and the shell's next
    // line would be typed blind: key mode is left on the way out.
    if (terminal_role() != TerminalRole::kForeground) return Attempt::kLookAgain;
    // Stopped and continued, or reset by someone while the process was stopped unseen.
    if (!mode.holds()) return Attempt::kLookAgain;
  }
}

Attempt read_key() {
  drain_wakeups();
  if (terminal_role() != TerminalRole::kForeground) return wait_in_background();
  KeyMode mode(handled_signals());
  return wait_in_key_mode(mode);
}

// The pause on the launcher's own terminal.
void wait_on_own_terminal(std::string_view prompt) {
  SignalRoutes routes;
  route_wait_signals(routes);
  write_output(prompt);
  // After a stop, the shell's "Stopped" and "fg" lines have taken the prompt's place.
  const bool output_shown = isatty(STDOUT_FILENO) == 1;
  stopped = 0;
  while (read_key() == Attempt::kLookAgain) {
    if (stopped && output_shown) write_output(prompt);
    stopped = 0;
  }
}

// Who reads the input that the pause waits on.
enum class Reader {
  kLauncher,      // the launcher's controlling terminal
  kOtherSession,  // a terminal of another session, which is reading it too
  kNotATerminal,  // a file, a pipe, /dev/null
};

Reader reader_of_input() {
  if (isatty(STDIN_FILENO) != 1) return Reader::kNotATerminal;
  return terminal_role() == TerminalRole::kNotOurs ? Reader::kOtherSession : Reader::kLauncher;
}

// Waits for one read of up to `size` bytes, or the end of input. A wake-up is not input: the
// reaping of an opener's leftover during the pause wakes every wait.
void read_once(std::size_t size) {
  char bytes[256];
  while (wait_and_read(bytes, std::min(size, sizeof bytes), -1) == Input::kWoken) drain_wakeups();
}

}  // namespace

void wait_for_key(std::string_view prompt) {
  switch (reader_of_input()) {
    case Reader::kLauncher:
      wait_on_own_terminal(prompt);
      return;
    case Reader::kOtherSession:
      // Its settings are never touched: in line mode one read takes the line that ends it.
      write_output(prompt);
      read_once(256);
      return;
    case Reader::kNotATerminal:
      // One byte, so that nothing after it is taken from whoever reads the input next.
      write_output(prompt);
      read_once(1);
      return;
  }
}

std::vector<int> ending_signals() {
  std::vector<int> signals;
  for_each_ending_signal([&signals](int signal_number) { signals.push_back(signal_number); });
  return signals;
}
