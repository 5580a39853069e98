/* A stand-in opener that exits at once. With BENCH_STAMPS set, it first appends the time it
 * started (nanoseconds of CLOCK_REALTIME) to that file, for the pacing measurement. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(void) {
  const char* stamps = getenv("BENCH_STAMPS");
  if (stamps == NULL) return 0;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  char line[32];
  const int length =
      snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  const int fd = open(stamps, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0 || write(fd, line, (size_t)length) != length) return 1;
  return close(fd);
}
