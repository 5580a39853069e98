#include "key_mode_posix.h"

#include <termios.h>
#include <unistd.h>

#include <cstddef>

#include "signals_posix.h"

namespace {

// Shared with the signal handlers.
termios found_settings;                 // the terminal as key mode found it, to be put back
termios key_settings;                   // the terminal as key mode set it, as the system keeps it
volatile sig_atomic_t in_key_mode = 0;  // the terminal may hold key_settings: put them back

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

// Undoes the launcher's own change, whoever is in the foreground now: a shell that took the
// terminal back from a stopped or ended job does not always reset it. Callers have SIGTTOU
// blocked, so the change cannot stop the process.
void restore_found_settings(int when) {
  if (holds_key_settings()) tcsetattr(STDIN_FILENO, when, &found_settings);
}

}  // namespace

TerminalRole terminal_role() {
  // Fails for a terminal that is not the caller's controlling one, and for what is no terminal.
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground == -1) return TerminalRole::kNotOurs;
  return foreground == getpgrp() ? TerminalRole::kForeground : TerminalRole::kBackground;
}

KeyMode::KeyMode(const sigset_t& handled) : handled_(handled) {
  sigset_t others = handled;
  sigdelset(&others, SIGTTOU);
  const SignalsHeld held(others);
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

KeyMode::~KeyMode() {
  const SignalsHeld held(handled_);
  if (in_key_mode) {
    restore_found_settings(terminal_role() == TerminalRole::kForeground ? TCSAFLUSH : TCSANOW);
  }
  in_key_mode = 0;
}

bool KeyMode::holds() const { return in_key_mode && holds_key_settings(); }

void drop_key_mode() {
  if (in_key_mode) restore_found_settings(TCSANOW);
  in_key_mode = 0;
}
