#ifndef LAUNCHER_KEY_MODE_POSIX_H
#define LAUNCHER_KEY_MODE_POSIX_H

#include <signal.h>

// The terminal on standard input switched to one key at a time without echo, and put back on
// every path out of it, on POSIX systems. What key mode found and set is process-wide, since
// the signal handlers of the key wait put the terminal back too: one KeyMode at a time.

// Who the terminal on standard input belongs to, as far as the launcher can tell.
enum class TerminalRole {
  kForeground,  // the launcher's controlling terminal, with the launcher in its foreground
  kBackground,  // the launcher's controlling terminal, with another process group in front
  kNotOurs,     // not a terminal, or another session's terminal: its reader is unknown
};
TerminalRole terminal_role();

// Key mode, entered for the object's life where the terminal's settings can be read and set.
// The settings are read as it starts, and only the launcher's own change is undone: settings
// that someone made since (a shell's line editor, say) are theirs and stay.
class KeyMode {
 public:
  // SIGTTOU stays open while the terminal is set: should the launcher have moved to the
  // background since it looked, it stops rather than change the foreground's terminal.
  // `handled` are the signals whose handlers put the terminal back; they are held meanwhile.
  explicit KeyMode(const sigset_t& handled);
  // Puts the terminal back, if key mode still holds it. In the foreground it also drops what
  // is still queued: the rest of a paste that went on past the bound. In the background what
  // is queued is the shell's.
  ~KeyMode();
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

  // True while the terminal holds what key mode set: false after a stop (which puts it back)
  // or after someone else reset it.
  bool holds() const;

 private:
  sigset_t handled_;
};

// For a signal handler (the others held): puts the terminal back at once if key mode may
// hold it, and ends key mode. Safe in a signal handler.
void drop_key_mode();

#endif  // LAUNCHER_KEY_MODE_POSIX_H
