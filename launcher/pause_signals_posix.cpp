// The pause's signals: each that would end or stop the process puts the terminal back first.
#include "pause_signals_posix.h"

#include <cerrno>

#include "key_mode_posix.h"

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

// Set by the stop handler: the process stopped and continued since the pause last asked.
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

}  // namespace

sigset_t pause_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for_each_ending_signal([&signals](int signal_number) { sigaddset(&signals, signal_number); });
  for (const int other : kStopSignals) sigaddset(&signals, other);
  sigaddset(&signals, SIGCONT);
  return signals;
}

void route_pause_signals(SignalRoutes& routes) {
  const sigset_t held = pause_signals();
  for_each_ending_signal([&](int signal_number) {
    routes.route_unless_ignored(signal_number, on_ending_signal, held, 0);
  });
  for (const int signal_number : kStopSignals) {
    routes.route_unless_ignored(signal_number, on_stop_signal, held, 0);
  }
  routes.route_unless_ignored(SIGCONT, on_continue_signal, held, 0);
}

bool stopped_and_continued() {
  const bool was = stopped != 0;
  stopped = 0;
  return was;
}

std::vector<int> ending_signals() {
  std::vector<int> signals;
  for_each_ending_signal([&signals](int signal_number) { signals.push_back(signal_number); });
  return signals;
}
