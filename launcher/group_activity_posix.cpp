#include "group_activity_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "unread_sockets_posix.h"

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

// Adds what the process of /proc folder `process` (`pid`) holds open to `look`: its sockets'
// inode numbers, and where `files` asks, the files; none where they cannot be read (another
// user's process, or one that has ended).
void add_descriptors(const std::string& process, long pid, bool files, GroupLook& look) {
  DIR* descriptors = opendir((process + "/fd").c_str());
  if (descriptors == nullptr) return;
  while (const dirent* entry = readdir(descriptors)) {
    char target[64] = {};
    if (readlinkat(dirfd(descriptors), entry->d_name, target, sizeof target - 1) <= 0) continue;
    unsigned long long inode = 0;
    if (std::sscanf(target, "socket:[%llu]", &inode) == 1) {
      look.sockets.push_back(inode);
      continue;
    }
    // A path (cut short here, but its start is a path's): the file it leads to.
    struct stat file = {};
    if (files && target[0] == '/' && fstatat(dirfd(descriptors), entry->d_name, &file, 0) == 0) {
      look.files.push_back({pid, {static_cast<std::uint64_t>(file.st_dev), file.st_ino}});
    }
  }
  closedir(descriptors);
}

}  // namespace

GroupLook look_at_group(pid_t group, const GroupLookWants& wants) {
  GroupLook look;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return look;
  look.known = true;
  while (const dirent* entry = readdir(processes)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string process = "/proc/" + std::string(entry->d_name);
    const std::size_t members = look.members.size();
    add_if_member((process + "/stat").c_str(), group, look);
    if (look.members.size() != members) {
      add_descriptors(process, look.members.back().pid, wants.files, look);
    }
  }
  closedir(processes);
  std::sort(look.sockets.begin(), look.sockets.end());
  if (!wants.waiting || look.sockets.empty()) return look;
  // A member that waits on a peer which has not read its question (a session bus that does not
  // answer) is as asleep as one that has started.
  const UnreadSockets unread = unread_sockets();
  look.waiting = std::any_of(look.sockets.begin(), look.sockets.end(), [&](std::uint64_t socket) {
    return std::binary_search(unread.inodes.begin(), unread.inodes.end(), socket);
  });
  return look;
}

void count_member(std::string_view stat, pid_t group, GroupLook& look) {
  // The name in parentheses may hold anything, even ") ", so the fields start after the last.
  const std::size_t after_name = stat.rfind(')');
  if (after_name == std::string_view::npos) return;
  const std::string pid(stat.substr(0, after_name));
  const std::string fields(stat.substr(after_name + 1));
  MemberMark mark;
  if (std::sscanf(pid.c_str(), "%ld (", &mark.pid) != 1) return;
  char state = 0;
  long process_group = 0;
  unsigned long long user_ticks = 0;
  unsigned long long system_ticks = 0;
  // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime
  // cutime cstime priority nice num_threads itrealvalue starttime
  if (std::sscanf(fields.c_str(),
                  " %c %*d %ld %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %*d %*d %*d %*d %*d %*d"
                  " %llu",
                  &state, &process_group, &user_ticks, &system_ticks, &mark.started) != 5) {
    return;
  }
  // A zombie has ended: it is waiting to be reaped, not starting.
  if (process_group != group || state == 'Z') return;
  mark.cpu_ticks = user_ticks + system_ticks;
  look.members.push_back(mark);
  if (state == 'R' || state == 'D') look.busy = true;
}

void GroupActivity::record(const GroupLook& seen, Clock::time_point now) {
  if (!seen.known) {
    known_ = false;
    return;
  }
  std::vector<MemberMark> members = seen.members;
  std::sort(members.begin(), members.end(),
            [](const MemberMark& a, const MemberMark& b) { return a.pid < b.pid; });
  // One member ending while another starts between two looks leaves the count alone, so the
  // members themselves are compared.
  if (!looked_ || seen.busy || seen.waiting || members != members_) quiet_since_ = now;
  looked_ = true;
  members_ = std::move(members);
}

bool GroupActivity::settled(Clock::time_point now) const {
  return !known_ || (looked_ && now - quiet_since_ >= kQuiet);
}
