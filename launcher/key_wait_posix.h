#ifndef LAUNCHER_KEY_WAIT_POSIX_H
#define LAUNCHER_KEY_WAIT_POSIX_H

#include <string_view>

// The console pause's wait for a key, on standard input, on POSIX systems.

// How long the pause goes on taking input after the first byte of a key: until the input has
// been quiet this long, so the rest of a key that arrives in pieces, or of a paste, is taken
// too, but for no longer than the bound, so a stream that never stops cannot hold the pause.
inline constexpr int kQuietMilliseconds = 100;
inline constexpr int kLongestKeyMilliseconds = 2000;

// How often, in key mode, the wait makes sure that it still has the terminal's foreground.
inline constexpr int kForegroundCheckMilliseconds = 100;

// Shows `prompt` and waits for the key that ends the console's pause.
//
// On the launcher's controlling terminal: one whole key press, without Enter and without echo,
// with everything that arrives until the input is quiet (see above); then whatever is still
// queued is discarded, so nothing typed or pasted at the prompt reaches the next program that
// reads the terminal. The terminal's settings are changed only while the launcher is in its
// foreground, and are read each time key mode starts. The launcher's own change is undone on
// every path: the key, a signal that ends the process, a stop (Ctrl-Z), and the loss of the
// foreground to someone else, whoever holds the terminal by then, unless someone changed the
// settings since. A continue (fg) after a stop takes up the wait in key mode again and, when
// standard output is a terminal, shows the prompt again. In the background the wait stops the
// process (SIGTTIN) until it is brought to the foreground, and where it cannot be stopped it
// ends.
// On a terminal that is not the launcher's controlling one (after setsid, or su without a
// terminal of its own), someone else's session is reading it: its settings are never touched,
// and one read ends the wait, in line mode a line (a key, then Enter).
// Otherwise: one byte, or a return at the end of input or on an error. A non-blocking input
// is waited on, not read in a loop.
void wait_for_key(std::string_view prompt);

#endif  // LAUNCHER_KEY_WAIT_POSIX_H
