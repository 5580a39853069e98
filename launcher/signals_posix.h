#ifndef LAUNCHER_SIGNALS_POSIX_H
#define LAUNCHER_SIGNALS_POSIX_H

#include <signal.h>

#include <utility>
#include <vector>

// The launcher's signal handlers, on POSIX systems: every one is put in place and taken away
// here, and all of them wake a waiting call through one pipe, open while any is in place.

// Makes any wait that polls wake_descriptor() look again. Safe in a signal handler; keeps
// errno. A full pipe already holds a wake-up, so nothing is lost when the write fails.
void wake_waits();

// The descriptor that a wait polls for POLLIN beside what it waits for; -1 (which poll passes
// over) where no pipe could be had: the wait then still ends on its timeout or on the signal's
// interruption of the call.
int wake_descriptor();

// Reads the wake-ups that are queued, so that the next poll waits for a new one.
void drain_wakeups();

// Signal routes for the object's life; then what was there before is put back, last first.
class SignalRoutes {
 public:
  SignalRoutes();
  ~SignalRoutes();
  SignalRoutes(const SignalRoutes&) = delete;
  SignalRoutes& operator=(const SignalRoutes&) = delete;

  // Sends `signal_number` to `handler` (or SIG_IGN), with `held` blocked while it runs, and
  // sigaction's `flags`.
  void route(int signal_number, void (*handler)(int), const sigset_t& held, int flags);

  // The same, but a signal that is ignored now (as under nohup) stays ignored.
  void route_unless_ignored(int signal_number, void (*handler)(int), const sigset_t& held,
                            int flags);

 private:
  std::vector<std::pair<int, struct sigaction>> saved_;
};

// Blocks `held` for the object's life, then puts the signal mask back as it was.
class SignalsHeld {
 public:
  explicit SignalsHeld(const sigset_t& held);
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

#endif  // LAUNCHER_SIGNALS_POSIX_H
