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
#include "pause_signals_posix.h"
#include "signals_posix.h"
#include "wait_pieces.h"

namespace {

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
  KeyMode mode(pause_signals());
  return wait_in_key_mode(mode);
}

// The pause on the launcher's own terminal.
void wait_on_own_terminal(std::string_view prompt) {
  SignalRoutes routes;
  route_pause_signals(routes);
  write_output(prompt);
  // After a stop, the shell's "Stopped" and "fg" lines have taken the prompt's place.
  const bool output_shown = isatty(STDOUT_FILENO) == 1;
  stopped_and_continued();
  while (read_key() == Attempt::kLookAgain) {
    if (stopped_and_continued() && output_shown) write_output(prompt);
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
