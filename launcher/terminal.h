#ifndef LAUNCHER_TERMINAL_H
#define LAUNCHER_TERMINAL_H

#include <string_view>

// The console's standard input and output on POSIX systems.

// How long the pause goes on taking input after the first byte of a key: until the input has
// been quiet this long, so the rest of a key that arrives in pieces, or of a paste, is taken
// too, but for no longer than the bound, so a stream that never stops cannot hold the pause.
inline constexpr int kQuietMilliseconds = 100;
inline constexpr int kLongestKeyMilliseconds = 2000;

// Writes all of `bytes` to standard output. Output that cannot take them yet (a non-blocking
// descriptor that is full, a terminal stopped with Ctrl-S) is waited for; a write that really
// fails (a closed pipe, a full disk) loses only what is left of these bytes.
void write_output(std::string_view bytes);

// Shows `prompt` and waits for the key that ends the console's pause, on standard input.
//
// On a terminal: one whole key press, without Enter and without echo, with everything that
// arrives until the input is quiet (see above); then whatever is still queued is discarded, so
// nothing typed or pasted at the prompt reaches the next program that reads the terminal.
// The terminal's settings are changed only while the launcher is in its foreground, and the
// launcher's own change is undone on every path: the key, a signal that ends the process, and a
// stop (Ctrl-Z), whoever holds the terminal by then. A continue (fg) takes up the wait in key
// mode again and, when standard output is a terminal, shows the prompt again. In the
// background the wait stops the process (SIGTTIN) until it is brought to the foreground, and
// where it cannot be stopped it ends.
// Otherwise: one byte, or a return at the end of input or on an error. A non-blocking input
// is waited on, not read in a loop.
void wait_for_key(std::string_view prompt);

#endif  // LAUNCHER_TERMINAL_H
