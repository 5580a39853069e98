#include "handover_wait_posix.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "group_activity_posix.h"
#include "signals_posix.h"
#include "wait_pieces.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the wait looks at the opener's group once the opener has ended. A member whose
// parent still lives is not the launcher's child, so nothing wakes the wait when it ends;
// 50 ms is little against the 0.2 to 2 s that a browser takes to take an address, and looking
// costs one system call.
constexpr milliseconds kGroupRecheck{50};

// How often the wait looks at the group's windows, and near and past the bound at what it is
// doing: often enough to see a quiet spell of half a second, and each look at what it is doing
// reads the system's whole process list.
constexpr milliseconds kLookEvery{100};

// True while any process is left in process group `group`. Only the null signal is sent, and
// only ESRCH says that the group is empty: EPERM means a member of another user is in it.
bool group_has_members(pid_t group) { return kill(-group, 0) == 0 || errno != ESRCH; }

}  // namespace

// A process that leaves the group is not part of the hand-over, and what an earlier entry
// left running is in its own opener's group, so neither holds this entry (doc/design.md has
// the reasons and the figures).
void wait_for_handover(pid_t group, const volatile sig_atomic_t& opener_ended,
                       ShownWindows& windows, const HandoverBounds& bounds) {
  const Clock::time_point started = Clock::now();
  const Clock::time_point bound = started + bounds.limit;
  const Clock::time_point longest = started + bounds.longest();
  // The first look comes one period after the request: an opener that ends at once needs none,
  // and the display is not asked.
  Clock::time_point next_look = started + kLookEvery;
  GroupActivity activity(group);
  windows.watch(group);
  HandoverSeen seen;
  for (;;) {
    const Clock::time_point now = Clock::now();
    // Group 0 would be the launcher's own.
    seen.group_ended = group <= 0 || (opener_ended != 0 && !group_has_members(group));
    seen.window_shown = windows.seen();
    if (!seen.group_ended && now >= next_look) {
      // The group's activity from a quiet spell before the bound on, so that a program that
      // had settled by then costs nothing beyond it.
      if (now >= bound - GroupActivity::kQuiet) activity.look(now);
      windows.look();
      next_look = now + kLookEvery;
    }
    seen.settled = activity.settled(now);
    if (handed_over(seen, std::chrono::duration_cast<milliseconds>(now - started), bounds)) return;
    // Woken by the SIGCHLD handler, by the end of a look at the windows, or by any other signal
    // (a stop and fg): either way the loop looks again. While the opener runs, its own end
    // wakes the wait.
    Clock::time_point wake = std::min(longest, next_look);
    if (now < bound) wake = std::min(wake, bound);
    if (opener_ended != 0) wake = std::min(wake, now + kGroupRecheck);
    pollfd woken = {wake_descriptor(), POLLIN, 0};
    poll(&woken, 1, std::max(milliseconds_until(now, wake), 1));
    drain_wakeups();
  }
}
