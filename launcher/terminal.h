#ifndef LAUNCHER_TERMINAL_H
#define LAUNCHER_TERMINAL_H

// Waits for the key that ends the console's pause, on standard input.
//
// On a terminal: one whole key press (an arrow key's several bytes included), without Enter
// and without echo; whatever else is queued when it arrives is discarded, so nothing typed or
// pasted at the prompt reaches the next program that reads the terminal. The terminal is left
// as it was found on every path: the key, a signal that ends the process, and a stop (Ctrl-Z),
// after which a continue (fg) takes up the wait in key mode again.
// Otherwise: one byte, or a return at the end of input or on an error. A non-blocking input
// is waited on, not read in a loop.
void wait_for_key();

#endif  // LAUNCHER_TERMINAL_H
