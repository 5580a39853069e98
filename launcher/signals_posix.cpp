#include "signals_posix.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The pipe, and how many route sets use it: the first opens it and the last closes it.
int wake_pipe[2] = {-1, -1};
int pipe_users = 0;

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

}  // namespace

void wake_waits() {
  const int saved_errno = errno;
  const char byte = 'w';
  [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

int wake_descriptor() { return wake_pipe[0]; }

void drain_wakeups() {
  char bytes[16];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

SignalRoutes::SignalRoutes() {
  // Open before any handler that writes to it is in place.
  if (pipe_users++ == 0) open_wake_pipe();
}

SignalRoutes::~SignalRoutes() {
  for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) {
    sigaction(saved->first, &saved->second, nullptr);
  }
  if (--pipe_users == 0) close_wake_pipe();
}

void SignalRoutes::route(int signal_number, void (*handler)(int), const sigset_t& held, int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_mask = held;
  action.sa_flags = flags;
  struct sigaction previous = {};
  if (sigaction(signal_number, &action, &previous) == 0) {
    saved_.emplace_back(signal_number, previous);
  }
}

void SignalRoutes::route_unless_ignored(int signal_number, void (*handler)(int),
                                        const sigset_t& held, int flags) {
  struct sigaction now = {};
  if (sigaction(signal_number, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
  route(signal_number, handler, held, flags);
}

// The calling thread's mask: the launcher may run a thread that looks at the display.
SignalsHeld::SignalsHeld(const sigset_t& held) { pthread_sigmask(SIG_BLOCK, &held, &before_); }

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
