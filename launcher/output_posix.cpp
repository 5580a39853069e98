// Console output on POSIX systems that never gives up on a slow reader.
#include "output_posix.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

void write_output(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Left non-blocking by another program: wait until the reader takes some.
      pollfd output = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&output, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return;
  }
}
