/*
 * Carries wake-ups from a signal handler to a poll on ends[0]: one byte for a wake(), taken out
 * again by drain_wake_pipe().
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "wake_pipe.h"

void open_wake_pipe(int (&ends)[2]) {
  if (pipe(ends) != 0) {
    ends[0] = ends[1] = -1;
    return;
  }
  for (const int fd : ends) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Without this, wake() could hang on a full pipe and the drain loop on an empty one.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

void close_wake_pipe(int (&ends)[2]) {
  for (int& fd : ends) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void wake(const int (&ends)[2]) {
  const int saved_errno = errno;
  const char byte = 'w';
  [[maybe_unused]] const ssize_t ignored = write(ends[1], &byte, 1);
  errno = saved_errno;
}

void drain_wake_pipe(const int (&ends)[2]) {
  char bytes[16];
  while (ends[0] >= 0 && read(ends[0], bytes, sizeof bytes) > 0) {
  }
}
