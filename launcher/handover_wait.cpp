#include "handover_wait.h"

#include <algorithm>

void wait_until_handed_over(HandoverWatch& watch, const HandoverBounds& bounds) {
  using Clock = HandoverWatch::Clock;
  const std::chrono::milliseconds settle_lead = watch.settle_time();
  const Clock::time_point started = watch.now();
  const Clock::time_point limit = started + bounds.limit;
  const Clock::time_point longest = started + bounds.longest();
  Clock::time_point next_look = started + kLookEvery;
  HandoverSeen seen;
  for (;;) {
    const Clock::time_point now = watch.now();
    seen.group_ended = watch.ended();
    seen.window_shown = watch.window_shown();
    seen.window_untold = seen.window_shown && !watch.window_kind_told();
    seen.reach_watched = watch.watches_reach();
    seen.starting = watch.starting();
    const bool untold_waits = seen.window_untold && seen.reach_watched;
    if (!seen.group_ended && now >= next_look) {
      watch.look(now, now >= limit - settle_lead || untold_waits);
      next_look = now + kLookEvery;
    }
    // Told by the look itself, not by a look's end that wakes the wait.
    seen.reached = watch.reached();
    seen.settled = !seen.group_ended && (now >= limit || untold_waits) && watch.settled(now);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
    if (handed_over(seen, elapsed, bounds)) return;
    // Woken at the limit itself, so that what has settled by then costs nothing beyond it.
    Clock::time_point wake = std::min({longest, next_look, watch.recheck_by(now)});
    if (now < limit) wake = std::min(wake, limit);
    watch.sleep_until(wake);
  }
}
