#include "group_activity_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

void PrintTo(const MemberMark& mark, std::ostream* out) {
  *out << "{pid " << mark.pid << ", started " << mark.started << ", " << mark.cpu_ticks
       << " ticks}";
}

namespace {

using std::chrono::milliseconds;
using Clock = GroupActivity::Clock;

// A /proc/PID/stat line of process `pid`, named `name`, in state `state` and process group
// `group`, with `user` and `system` ticks of CPU time, started `started` ticks after boot.
std::string stat_line(const std::string& name, char state, long group, int user = 3, int system = 1,
                      long pid = 4242, int started = 123) {
  return std::to_string(pid) + " (" + name + ") " + state + " 1 " + std::to_string(group) +
         " 4242 0 -1 4194560 812 0 0 0 " + std::to_string(user) + " " + std::to_string(system) +
         " 0 0 20 0 1 0 " + std::to_string(started) + " 4096 100\n";
}

TEST(GroupActivity, CountsTheGroupsLiveMembersFromTheirStatLines) {
  struct Case {
    const char* name;
    std::string stat;
    std::vector<MemberMark> members;
    bool busy;
  };
  const MemberMark usual = {4242, 123, 4};
  const Case cases[] = {
      {"asleep", stat_line("firefox-esr", 'S', 77, 5, 2), {{4242, 123, 7}}, false},
      {"running", stat_line("firefox-esr", 'R', 77), {usual}, true},
      {"waiting on a disk", stat_line("firefox-esr", 'D', 77), {usual}, true},
      {"stopped", stat_line("firefox-esr", 'T', 77), {usual}, false},
      {"another id and start",
       stat_line("sh", 'S', 77, 3, 1, 31337, 98765),
       {{31337, 98765, 4}},
       false},
      {"a zombie has ended", stat_line("firefox-esr", 'Z', 77), {}, false},
      {"another group", stat_line("firefox-esr", 'R', 78), {}, false},
      {"a name with \") \" and digits in it", stat_line("a) R 1 78 (b", 'S', 77), {usual}, false},
      {"cut short", "4242 (firefox-esr) S 1 77", {}, false},
      {"cut short before the start time",
       stat_line("firefox-esr", 'S', 77).substr(0, 60),
       {},
       false},
      {"no name", "4242 firefox-esr S 1 77 4242 0 -1 0 0 0 0 0 3 1", {}, false},
      {"no process id", stat_line("firefox-esr", 'S', 77).substr(4), {}, false},
  };
  for (const Case& c : cases) {
    GroupLook look;
    count_member(c.stat, 77, look);
    EXPECT_EQ(look.members, c.members) << c.name;
    EXPECT_EQ(look.busy, c.busy) << c.name;
  }
}

// What a group shows at each look, 100 ms apart from the first.
struct Seen {
  std::vector<MemberMark> members;
  bool busy = false;
  bool waiting = false;
};

TEST(GroupActivity, SettlesAfterHalfASecondOfLooksWithNothingRunningUsedOrChanged) {
  struct Case {
    const char* name;
    std::vector<Seen> looks;
    bool settled;  // after the last look
  };
  const MemberMark opener = {100, 5000, 30};
  const MemberMark helper = {101, 5001, 10};
  const Seen asleep = {{opener, helper}};
  const std::vector<Seen> quiet(6, asleep);
  std::vector<Seen> ticking;
  for (unsigned long long i = 0; i < 6; ++i) ticking.push_back({{opener, {101, 5001, 10 + i}}});
  std::vector<Seen> churning;
  for (int i = 0; i < 6; ++i) churning.push_back(i % 2 ? Seen{{opener}} : asleep);
  // The helper ends and another starts between each two looks: as many members, as much CPU
  // time, yet a program still starting its helpers.
  std::vector<Seen> replaced;
  for (int i = 0; i < 6; ++i) replaced.push_back({{opener, {102L + i, 5002ULL + i, 10}}});
  // The same process id taken again by a new process.
  std::vector<Seen> reused = quiet;
  reused[3].members[1].started = 5100;
  std::vector<Seen> reordered = quiet;
  reordered[4].members = {helper, opener};
  std::vector<Seen> busy_once = quiet;
  busy_once[3].busy = true;
  std::vector<Seen> waiting_once = quiet;
  waiting_once[4].waiting = true;
  const Case cases[] = {
      {"asleep for half a second", quiet, true},
      {"asleep for less", std::vector<Seen>(5, asleep), false},
      // Asleep at every look, yet using CPU time between them: a program still starting.
      {"asleep at each look, but its CPU time grows", ticking, false},
      {"members come and go", churning, false},
      {"a member ends as another starts", replaced, false},
      {"a process id used again", reused, false},
      {"the same members told in another order", reordered, true},
      {"running at one look", busy_once, false},
      // Asleep, calling a peer that has not read the call yet.
      {"waiting on a peer at one look", waiting_once, false},
  };
  for (const Case& c : cases) {
    GroupActivity activity;
    const Clock::time_point start = Clock::now();
    Clock::time_point at = start;
    for (const Seen& seen : c.looks) {
      GroupLook look;
      look.known = true;
      look.busy = seen.busy;
      look.members = seen.members;
      look.waiting = seen.waiting;
      activity.record(look, at);
      at += milliseconds(100);
    }
    EXPECT_EQ(activity.settled(at - milliseconds(100)), c.settled) << c.name;
  }
}

TEST(GroupActivity, WhereTheSystemCannotTellTheGroupCountsAsSettled) {
  GroupActivity activity;
  const Clock::time_point now = Clock::now();
  EXPECT_FALSE(activity.settled(now));
  activity.record(GroupLook{}, now);
  EXPECT_TRUE(activity.settled(now));
}

// A child of the test's in a group of its own, holding a file and a socket that it was started
// with, as a look at that group finds it: its sockets always, the files it holds open only
// where asked. (A child, not the test itself: an emulator such as qemu-user makes up the
// process's own /proc/PID/stat.)
TEST(GroupActivity, ALookAtAGroupFindsItsMembersSocketsAndOpenFiles) {
  const TempDir folder;
  const std::string path = (folder.path() / "held").string();
  const int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  int pair[2] = {-1, -1};
  ASSERT_GE(file, 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  struct stat held = {};
  struct stat socket = {};
  ASSERT_EQ(fstat(file, &held), 0);
  ASSERT_EQ(fstat(pair[0], &socket), 0);
  const FileId id{static_cast<std::uint64_t>(held.st_dev), held.st_ino};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    for (;;) pause();
  }
  // Set from both sides, so that the group is the child's before either goes on.
  setpgid(child, child);
  for (const bool files : {false, true}) {
    const GroupLook look = look_at_group(child, GroupLookWants{false, files});
    ASSERT_TRUE(look.known);
    EXPECT_EQ(look.members.size(), 1u);
    EXPECT_TRUE(std::any_of(look.members.begin(), look.members.end(),
                            [&](const MemberMark& mark) { return mark.pid == child; }));
    EXPECT_TRUE(std::is_sorted(look.sockets.begin(), look.sockets.end()));
    EXPECT_TRUE(std::binary_search(look.sockets.begin(), look.sockets.end(), socket.st_ino));
    const bool found = std::any_of(look.files.begin(), look.files.end(), [&](const OpenFile& open) {
      return open.pid == child && open.file == id;
    });
    EXPECT_EQ(found, files);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  const GroupLook ended = look_at_group(child, GroupLookWants{true, true});
  EXPECT_TRUE(ended.members.empty());
  EXPECT_TRUE(ended.sockets.empty());
  EXPECT_TRUE(ended.files.empty());
  close(file);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
