#include "group_activity_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Adds the process whose /proc/PID/stat is `path` to `look` if it is in `group`. A process that
// ends while it is being read is just not counted.
void add_if_member(const char* path, pid_t group, GroupLook& look) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char line[1024];
  const ssize_t count = read(fd, line, sizeof line - 1);
  close(fd);
  if (count <= 0) return;
  count_member(std::string_view(line, static_cast<std::size_t>(count)), group, look);
}

GroupLook look_at(pid_t group) {
  GroupLook look;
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

void count_member(std::string_view stat, pid_t group, GroupLook& look) {
  // The name in parentheses may hold anything, even ") ", so the fields start after the last.
  const std::size_t after_name = stat.rfind(')');
  if (after_name == std::string_view::npos) return;
  const std::string fields(stat.substr(after_name + 1));
  char state = 0;
  long process_group = 0;
  unsigned long long user_ticks = 0;
  unsigned long long system_ticks = 0;
  // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime
  if (std::sscanf(fields.c_str(), " %c %*d %ld %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state,
                  &process_group, &user_ticks, &system_ticks) != 4) {
    return;
  }
  // A zombie has ended: it is waiting to be reaped, not starting.
  if (process_group != group || state == 'Z') return;
  ++look.members;
  look.cpu_ticks += user_ticks + system_ticks;
  if (state == 'R' || state == 'D') look.busy = true;
}

void GroupActivity::look(Clock::time_point now) { take(look_at(group_), now); }

void GroupActivity::take(const GroupLook& seen, Clock::time_point now) {
  if (!seen.known) {
    known_ = false;
    return;
  }
  if (!looked_ || seen.busy || seen.cpu_ticks != cpu_ticks_ || seen.members != members_) {
    quiet_since_ = now;
  }
  looked_ = true;
  cpu_ticks_ = seen.cpu_ticks;
  members_ = seen.members;
}

bool GroupActivity::settled(Clock::time_point now) const {
  return !known_ || (looked_ && now - quiet_since_ >= kQuiet);
}
