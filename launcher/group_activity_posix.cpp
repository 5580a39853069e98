#include "group_activity_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// What the members of a group were doing at one look.
struct Look {
  bool known = false;  // the system could be asked
  bool busy = false;   // a member was running or waiting on a disk
  unsigned long long cpu_ticks = 0;
  int members = 0;
};

// Adds the process whose /proc/PID/stat is `path` to `look` if it is in `group`. A process that
// ends while it is being read is just not counted.
void add_if_member(const char* path, pid_t group, Look& look) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char line[1024];
  const ssize_t count = read(fd, line, sizeof line - 1);
  close(fd);
  if (count <= 0) return;
  line[count] = '\0';
  // The name in parentheses may hold anything, even ") ", so the fields start after the last.
  const char* after_name = std::strrchr(line, ')');
  if (after_name == nullptr) return;
  char state = 0;
  long process_group = 0;
  unsigned long long user_ticks = 0;
  unsigned long long system_ticks = 0;
  // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime
  if (std::sscanf(after_name + 1, " %c %*d %ld %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state,
                  &process_group, &user_ticks, &system_ticks) != 4) {
    return;
  }
  // A zombie has ended: it is waiting to be reaped, not starting.
  if (process_group != group || state == 'Z') return;
  ++look.members;
  look.cpu_ticks += user_ticks + system_ticks;
  if (state == 'R' || state == 'D') look.busy = true;
}

Look look_at(pid_t group) {
  Look look;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return look;
  look.known = true;
  while (const dirent* entry = readdir(processes)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    add_if_member(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), group, look);
  }
  closedir(processes);
  return look;
}

}  // namespace

void GroupActivity::look(Clock::time_point now) {
  const Look look = look_at(group_);
  if (!look.known) {
    known_ = false;
    return;
  }
  if (!looked_ || look.busy || look.cpu_ticks != cpu_ticks_ || look.members != members_) {
    quiet_since_ = now;
  }
  looked_ = true;
  cpu_ticks_ = look.cpu_ticks;
  members_ = look.members;
}

bool GroupActivity::settled(Clock::time_point now) const {
  return !known_ || (looked_ && now - quiet_since_ >= kQuiet);
}
