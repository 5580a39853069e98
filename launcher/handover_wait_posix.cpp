#include "handover_wait_posix.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "display_links_posix.h"
#include "entry_reach_posix.h"
#include "group_activity_posix.h"
#include "handover_wait.h"
#include "signals_posix.h"
#include "wait_pieces.h"
#include "window_rule.h"

namespace {

using std::chrono::milliseconds;

// How often the wait looks at the opener's group once the opener has ended. A member whose
// parent still lives is not the launcher's child, so nothing wakes the wait when it ends;
// 50 ms is little against the 0.2 to 2 s that a browser takes to take an address, and looking
// costs one system call.
constexpr milliseconds kGroupRecheck{50};

// True while any process is left in process group `group`. Only the null signal is sent, and
// only ESRCH says that the group is empty: EPERM means a member of another user is in it.
bool group_has_members(pid_t group) { return kill(-group, 0) == 0 || errno != ESRCH; }

// What the wait looks at for one entry: the process group that its opener leads, the windows
// that the group's members show, and what they are doing.
class GroupWatch final : public HandoverWatch {
 public:
  GroupWatch(pid_t group, const volatile sig_atomic_t& opener_ended, ShownWindows& windows,
             EntryReach& reach)
      : group_(group), opener_ended_(opener_ended), windows_(windows), reach_(reach) {
    windows_.watch(group);
  }

  Clock::time_point now() override { return Clock::now(); }

  // Group 0 would be the launcher's own.
  bool ended() override {
    return group_ <= 0 || (opener_ended_ != 0 && !group_has_members(group_));
  }

  bool window_shown() override { return windows_.main_window_shown(); }

  bool window_kind_told() override { return windows_.main_window_kind_told(); }

  bool watches_reach() override { return reach_.wants().has_value(); }

  // The X server's record where it is believed, and the kernel's, which a relay or a process
  // namespace does not hide; a connection counts only where the display's windows are seen.
  bool starting() override {
    const ShownWindows::Reachable reachable = windows_.reachable();
    StartingSigns signs;
    signs.window_shown = windows_.main_window_shown();
    signs.recorded_connected = windows_.starting();
    signs.x_connected = links_.x;
    signs.x_seen = reachable.x;
    signs.wayland_connected = links_.wayland;
    signs.wayland_seen = reachable.wayland;
    signs.fetch_awaited = fetch_awaited_;
    return still_starting(signs);
  }

  bool reached() override { return reach_.reached(); }

  void look(Clock::time_point now, bool activity_counts) override {
    // Reading what the members do means reading the system's whole process list, so only
    // where an entry can be seen taken, and where their activity counts.
    std::optional<GroupLookWants> wants = reach_.wants();
    if (activity_counts) {
      if (!wants) wants = GroupLookWants{};
      wants->waiting = true;
    }
    if (wants) {
      const GroupLook members = look_at_group(group_, *wants);
      reach_.record(members);
      if (activity_counts) {
        activity_.record(members, now);
        links_ = displays_.of(members.sockets);
        // Asked only of a display whose windows cannot be seen, where alone it can count.
        const ShownWindows::Reachable seen = windows_.reachable();
        const bool unseen = (links_.x && !seen.x) || (links_.wayland && !seen.wayland);
        fetch_awaited_ = unseen && reach_.fetch_awaited(members);
      }
    }
    windows_.look();
  }

  bool settled(Clock::time_point now) override { return activity_.settled(now); }

  std::chrono::milliseconds settle_time() const override { return GroupActivity::kQuiet; }

  // While the opener runs, its own end wakes the wait.
  Clock::time_point recheck_by(Clock::time_point now) override {
    return opener_ended_ != 0 ? now + kGroupRecheck : Clock::time_point::max();
  }

  // Woken by the SIGCHLD handler, by the end of a look at the windows, or by any other signal
  // (a stop and fg): either way the wait looks again.
  void sleep_until(Clock::time_point wake) override {
    pollfd woken = {wake_descriptor(), POLLIN, 0};
    poll(&woken, 1, std::max(milliseconds_until(Clock::now(), wake), 1));
    drain_wakeups();
  }

 private:
  pid_t group_;
  const volatile sig_atomic_t& opener_ended_;
  ShownWindows& windows_;
  EntryReach& reach_;
  GroupActivity activity_;
  const DisplayConnections displays_;
  DisplayLinks links_;          // as the latest look where activity counts found them
  bool fetch_awaited_ = false;  // the same look: a member on an unseen display, none connected
};

}  // namespace

// A process that leaves the group is not part of the hand-over, and what an earlier entry
// left running is in its own opener's group, so neither holds this entry (doc/design.md has
// the reasons and the figures).
void wait_for_group(pid_t group, const volatile sig_atomic_t& opener_ended, ShownWindows& windows,
                    EntryReach& reach, const HandoverBounds& bounds) {
  GroupWatch watch(group, opener_ended, windows, reach);
  wait_until_handed_over(watch, bounds);
}
