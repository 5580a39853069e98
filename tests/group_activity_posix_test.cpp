#include "group_activity_posix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using Clock = GroupActivity::Clock;

// A /proc/PID/stat line of a process named `name` in state `state` and process group `group`,
// with `user` and `system` ticks of CPU time.
std::string stat_line(const std::string& name, char state, long group, int user = 3,
                      int system = 1) {
  return "4242 (" + name + ") " + state + " 1 " + std::to_string(group) + " 4242 0 -1 4194560 " +
         "812 0 0 0 " + std::to_string(user) + " " + std::to_string(system) +
         " 0 0 20 0 1 0 123 4096 100\n";
}

TEST(GroupActivity, CountsTheGroupsLiveMembersFromTheirStatLines) {
  struct Case {
    const char* name;
    std::string stat;
    int members;
    bool busy;
    unsigned long long ticks;
  };
  const Case cases[] = {
      {"asleep", stat_line("firefox-esr", 'S', 77, 5, 2), 1, false, 7},
      {"running", stat_line("firefox-esr", 'R', 77), 1, true, 4},
      {"waiting on a disk", stat_line("firefox-esr", 'D', 77), 1, true, 4},
      {"stopped", stat_line("firefox-esr", 'T', 77), 1, false, 4},
      {"a zombie has ended", stat_line("firefox-esr", 'Z', 77), 0, false, 0},
      {"another group", stat_line("firefox-esr", 'R', 78), 0, false, 0},
      {"a name with \") \" and digits in it", stat_line("a) R 1 78 (b", 'S', 77), 1, false, 4},
      {"cut short", "4242 (firefox-esr) S 1 77", 0, false, 0},
      {"no name", "4242 firefox-esr S 1 77 4242 0 -1 0 0 0 0 0 3 1", 0, false, 0},
  };
  for (const Case& c : cases) {
    GroupLook look;
    count_member(c.stat, 77, look);
    EXPECT_EQ(look.members, c.members) << c.name;
    EXPECT_EQ(look.busy, c.busy) << c.name;
    EXPECT_EQ(look.cpu_ticks, c.ticks) << c.name;
  }
}

// What a group shows at each look, 100 ms apart from the first.
struct Seen {
  bool busy;
  unsigned long long ticks;
  int members;
  bool waiting = false;
};

TEST(GroupActivity, SettlesAfterHalfASecondOfLooksWithNothingRunningUsedOrChanged) {
  struct Case {
    const char* name;
    std::vector<Seen> looks;
    bool settled;  // after the last look
  };
  const Seen asleep = {false, 40, 2};
  const std::vector<Seen> quiet(6, asleep);
  std::vector<Seen> ticking;
  for (unsigned long long i = 0; i < 6; ++i) ticking.push_back({false, 40 + i, 2});
  std::vector<Seen> churning;
  for (int i = 0; i < 6; ++i) churning.push_back({false, 40, 2 + i % 2});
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
      {"running at one look", busy_once, false},
      // Asleep, calling a peer that has not read the call yet.
      {"waiting on a peer at one look", waiting_once, false},
  };
  for (const Case& c : cases) {
    GroupActivity activity(77);
    const Clock::time_point start = Clock::now();
    Clock::time_point at = start;
    for (const Seen& seen : c.looks) {
      activity.take({true, seen.busy, seen.ticks, seen.members, seen.waiting}, at);
      at += milliseconds(100);
    }
    EXPECT_EQ(activity.settled(at - milliseconds(100)), c.settled) << c.name;
  }
}

TEST(GroupActivity, WhereTheSystemCannotTellTheGroupCountsAsSettled) {
  GroupActivity activity(77);
  const Clock::time_point now = Clock::now();
  EXPECT_FALSE(activity.settled(now));
  activity.take(GroupLook{}, now);
  EXPECT_TRUE(activity.settled(now));
}

}  // namespace
