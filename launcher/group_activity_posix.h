#ifndef LAUNCHER_GROUP_ACTIVITY_POSIX_H
#define LAUNCHER_GROUP_ACTIVITY_POSIX_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "reach_rule.h"

// One member of a process group as one look saw it.
struct MemberMark {
  long pid = 0;
  unsigned long long started = 0;    // when it started, in ticks since boot: tells a reused id
  unsigned long long cpu_ticks = 0;  // the CPU time it has used

  bool operator==(const MemberMark& other) const {
    return pid == other.pid && started == other.started && cpu_ticks == other.cpu_ticks;
  }
};

// What the members of one process group were doing at one look.
struct GroupLook {
  bool known = false;               // the system could be asked
  bool busy = false;                // a member was running or waiting on a disk
  std::vector<MemberMark> members;  // the members that have not ended, in any order
  bool waiting = false;  // a member holds a local socket whose peer has not read what it sent
  std::vector<std::uint64_t> sockets;  // the members' sockets, by inode, sorted
  std::vector<OpenFile> files;         // the files that the members hold open
};

// What a look at a group reads beyond its members and their sockets, each of which costs a
// read of the kernel's records.
struct GroupLookWants {
  bool waiting = false;  // whether a member waits on a local peer
  bool files = false;    // which files the members hold open
};

// Looks at the processes of `group` now: the system's whole process list, and for each member
// its descriptors.
GroupLook look_at_group(pid_t group, const GroupLookWants& wants);

// Adds the process that `stat`, the text of its /proc/PID/stat, describes to `look` if it is a
// member of `group` that has not ended.
void count_member(std::string_view stat, pid_t group, GroupLook& look);

// Whether the processes of one process group have settled after starting: over the last half
// second of looks, none was running or waiting on a disk, none used CPU time, none came or
// went (told by process id and start time, not by how many there are), and none waited on a peer
// that had not read its question. Read from /proc and the kernel's record of local sockets on
// Linux; where the system gives no such way to tell, a group counts as settled at once.
class GroupActivity {
 public:
  using Clock = std::chrono::steady_clock;

  // How long a group must stay quiet to count as settled. A browser that has started sleeps
  // until it is asked for something; one that is still starting uses CPU time or reads its
  // files all along.
  static constexpr std::chrono::milliseconds kQuiet{500};

  // Counts `seen`, what the group's members were doing at `now`.
  void record(const GroupLook& seen, Clock::time_point now);

  // Whether the group counts as settled at `now`, from the looks so far.
  bool settled(Clock::time_point now) const;

 private:
  bool known_ = true;    // the system tells what a group is doing
  bool looked_ = false;  // at least one look was taken
  Clock::time_point quiet_since_;
  std::vector<MemberMark> members_;  // the members at the last look, by process id
};

#endif  // LAUNCHER_GROUP_ACTIVITY_POSIX_H
